#pragma once

// The like-for-like floor of the service's work per file: a plain libcurl client, on one
// thread over two kept-alive connections (one for the calls, one for the contents), making
// the exchanges the design has for each file against the same simulator, and writing or
// reading the same files. Its wall time and its thread's CPU time are the floor of the
// service's pace and CPU per file.
//   restore: client.requestGetMetadataStream (signed as the service signs its calls), the
//            GET of the metadata stream's URL it answers, the GET of the contents into the
//            file at its place in the target folder;
//   backup:  client.requestSetMetadataStream, the PUT of the 70-byte metadata stream to
//            the URL it answers, the PUT of the file's contents.

#include "bench/ProcessMeasures.h"
#include "testing/endtoend/BackupRig.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class FloorClient {
public:
    struct Run {
        double seconds = -1;
        double cpuSeconds = -1;
    };

    // A client of its own that the simulator accepts calls from.
    explicit FloorClient(BackupRig& rig) : m_rig(rig)
    {
        m_rig.simulator().addUserKey(QString::fromLatin1(kUser), QByteArray(kKey));
        m_callUrl = m_rig.simulator().url(QStringLiteral("/client")).toStdString();
        m_calls = curl_easy_init();
        m_transfers = curl_easy_init();
    }
    ~FloorClient()
    {
        curl_easy_cleanup(m_calls);
        curl_easy_cleanup(m_transfers);
    }
    FloorClient(const FloorClient&) = delete;
    FloorClient& operator=(const FloorClient&) = delete;

    // Restores the share's stored files (by relative path) into the target folder.
    Run restore(const QString& shareId, const QMap<QString, ApplianceSimulator::StoredFile>& files, const QString& target,
                const QString& servedPrefix)
    {
        const std::string share = shareId.toStdString();
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCpuSeconds();
        bool ok = m_calls && m_transfers;
        std::string metadata;
        for (auto it = files.begin(); ok && it != files.end(); ++it) {
            const std::string relpath = it.key().toStdString();
            const std::string body = metadataCall("client.requestGetMetadataStream", share, relpath,
                                                  it->transaction.toStdString());
            std::string answer;
            ok = call(body, &answer);
            const std::string metadataUrl = liaisonUrl(answer);
            metadata.clear();
            // A version without metadata answers 404, as the service's GET sees it.
            ok = ok && !metadataUrl.empty() && get(metadataUrl, &metadata, -1) != CURLE_OPERATION_TIMEDOUT;
            const QByteArray path = QFile::encodeName(target + QLatin1Char('/') + it.key());
            int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
            if (fd < 0 && errno == ENOENT && QDir().mkpath(QFileInfo(QFile::decodeName(path)).path()))
                fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
            const std::string dataUrl =
                m_rig.simulator().url(servedPrefix + QFileInfo(it->data).fileName()).toStdString();
            ok = ok && fd >= 0 && get(dataUrl, nullptr, fd) == CURLE_OK;
            if (fd >= 0)
                ::close(fd);
        }
        return ok ? Run{double(timer.nsecsElapsed()) / 1e9, threadCpuSeconds() - cpuBefore} : Run{};
    }

    // Backs up the files (by path) into the share, by their paths relative to the folder.
    Run backUp(const QString& shareId, const QString& folder, const QStringList& paths)
    {
        static const std::string metadata(70, '\0');
        const std::string share = shareId.toStdString();
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCpuSeconds();
        bool ok = m_calls && m_transfers;
        for (qsizetype i = 0; ok && i < paths.size(); ++i) {
            const std::string relpath = QDir(folder).relativeFilePath(paths.at(i)).toStdString();
            std::string answer;
            ok = call(metadataCall("client.requestSetMetadataStream", share, relpath, std::string()), &answer);
            const std::string metadataUrl = liaisonUrl(answer);
            ok = ok && !metadataUrl.empty() && put(metadataUrl, metadata.data(), curl_off_t(metadata.size()), -1);
            const int fd = ::open(QFile::encodeName(paths.at(i)).constData(), O_RDONLY | O_CLOEXEC);
            struct stat status {};
            ok = ok && fd >= 0 && ::fstat(fd, &status) == 0
                && put(m_rig.simulator().url(QStringLiteral("/floor-bench/%1").arg(i)).toStdString(), nullptr,
                       status.st_size, fd);
            if (fd >= 0)
                ::close(fd);
        }
        return ok ? Run{double(timer.nsecsElapsed()) / 1e9, threadCpuSeconds() - cpuBefore} : Run{};
    }

private:
    static constexpr const char* kUser = "bench-floor-client";
    static constexpr const char* kKey = "bench floor key, 20b";

    static std::string metadataCall(const char* method, const std::string& share, const std::string& relpath,
                                    const std::string& transaction)
    {
        static unsigned long long serial = 0;
        char id[40];
        std::snprintf(id, sizeof id, "6F9619FF-8B86-D011-B42D-%012llX", ++serial);
        std::string body = "<?xml version=\"1.0\"?><methodCall><methodName>";
        body += method;
        body += "</methodName><params><param><value><struct><member><name>id</name><value><string>";
        body += id;
        body += "</string></value></member><member><name>info</name><value><struct><member><name>dummy</name>"
                "<value><string>dummy</string></value></member></struct></value></member>"
                "<member><name>metadataType</name><value><i4>3</i4></value></member>"
                "<member><name>relpath</name><value><string>";
        body += escaped(relpath);
        body += "</string></value></member><member><name>shareID</name><value><string>";
        body += share;
        body += "</string></value></member><member><name>transaction</name><value><string>";
        body += transaction;
        body += "</string></value></member></struct></value></param></params></methodCall>";
        return body;
    }

    static std::string escaped(const std::string& text)
    {
        std::string out;
        out.reserve(text.size());
        for (const char c : text) {
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else
                out += c;
        }
        return out;
    }

    // The first "liaisonUrl" member's text of an answer.
    static std::string liaisonUrl(const std::string& answer)
    {
        const size_t name = answer.find("<name>liaisonUrl</name>");
        const size_t open = name == std::string::npos ? name : answer.find("<string>", name);
        const size_t close = open == std::string::npos ? open : answer.find("</string>", open);
        return close == std::string::npos ? std::string() : answer.substr(open + 8, close - open - 8);
    }

    bool call(const std::string& body, std::string* answer)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        HMAC(EVP_sha1(), kKey, int(std::strlen(kKey)), reinterpret_cast<const unsigned char*>(body.data()), body.size(),
             digest, &length);
        char password[64];
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(password), digest, int(length));
        curl_easy_setopt(m_calls, CURLOPT_URL, m_callUrl.c_str());
        curl_easy_setopt(m_calls, CURLOPT_POST, 1L);
        curl_easy_setopt(m_calls, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(m_calls, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(m_calls, CURLOPT_USERNAME, kUser);
        curl_easy_setopt(m_calls, CURLOPT_PASSWORD, password);
        curl_easy_setopt(m_calls, CURLOPT_WRITEFUNCTION, &toString);
        curl_easy_setopt(m_calls, CURLOPT_WRITEDATA, answer);
        curl_easy_setopt(m_calls, CURLOPT_FAILONERROR, 1L);
        return curl_easy_perform(m_calls) == CURLE_OK;
    }

    // Into the text, or into the descriptor when there is one.
    CURLcode get(const std::string& url, std::string* into, int fd)
    {
        curl_easy_setopt(m_transfers, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_transfers, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(m_transfers, CURLOPT_FAILONERROR, 1L);
        if (fd >= 0) {
            curl_easy_setopt(m_transfers, CURLOPT_WRITEFUNCTION, &toDescriptor);
            curl_easy_setopt(m_transfers, CURLOPT_WRITEDATA, &fd);
        } else {
            curl_easy_setopt(m_transfers, CURLOPT_WRITEFUNCTION, &toString);
            curl_easy_setopt(m_transfers, CURLOPT_WRITEDATA, into);
        }
        return curl_easy_perform(m_transfers);
    }

    // From memory, or from the descriptor when there is one; without waiting for "100
    // Continue", as the service sends small bodies.
    bool put(const std::string& url, const char* data, curl_off_t size, int fd)
    {
        static curl_slist* const withoutContinue = curl_slist_append(nullptr, "Expect:");
        Body body{data, size_t(size), fd};
        curl_easy_setopt(m_transfers, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_transfers, CURLOPT_HTTPHEADER, withoutContinue);
        curl_easy_setopt(m_transfers, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(m_transfers, CURLOPT_READFUNCTION, &fromBody);
        curl_easy_setopt(m_transfers, CURLOPT_READDATA, &body);
        curl_easy_setopt(m_transfers, CURLOPT_INFILESIZE_LARGE, size);
        curl_easy_setopt(m_transfers, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_setopt(m_transfers, CURLOPT_FAILONERROR, 1L);
        const bool ok = curl_easy_perform(m_transfers) == CURLE_OK;
        curl_easy_setopt(m_transfers, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(m_transfers, CURLOPT_HTTPHEADER, nullptr);
        return ok;
    }

    struct Body {
        const char* next;
        size_t left;
        int fd;
    };
    static size_t fromBody(char* buffer, size_t size, size_t count, void* data)
    {
        auto* body = static_cast<Body*>(data);
        if (body->fd >= 0) {
            const ssize_t got = ::read(body->fd, buffer, size * count);
            return got < 0 ? CURL_READFUNC_ABORT : size_t(got);
        }
        const size_t length = std::min(size * count, body->left);
        std::memcpy(buffer, body->next, length);
        body->next += length;
        body->left -= length;
        return length;
    }
    static size_t toString(char* data, size_t size, size_t count, void* into)
    {
        static_cast<std::string*>(into)->append(data, size * count);
        return size * count;
    }
    static size_t toDescriptor(char* data, size_t size, size_t count, void* fd)
    {
        const ssize_t written = ::write(*static_cast<int*>(fd), data, size * count);
        return written < 0 ? 0 : size_t(written);
    }
    static size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

    BackupRig& m_rig;
    std::string m_callUrl;
    CURL* m_calls = nullptr;
    CURL* m_transfers = nullptr;
};
