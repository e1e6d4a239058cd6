// A root runner for process tests: speaks the runner's protocol to the program that starts
// it, records every systemctl request (one line each in $KAVRO_TEST_SYSTEMCTL_LOG) and
// answers it with status 0, and passes every other request to the real runner
// ($KAVRO_TEST_REAL_RUNNER), so that a child program's file changes are real while the
// machine's systemd is never reached.
#include "platform/Authorization.h"
#include "platform/AuthorizationProtocol.h"

#include <QFile>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace proto = AuthorizationProtocol;

namespace {

bool readFull(char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(0, data + done, size - done);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

void answer(const std::string& line)
{
    const std::string text = line + '\n';
    if (::write(1, text.data(), text.size()) != ssize_t(text.size()))
        std::exit(1);
}

std::string answerOf(const Authorization::RunStatus& status)
{
    switch (status.kind) {
    case Authorization::RunStatus::Exited:
        return std::string(proto::kExited) + ' ' + std::to_string(status.code);
    case Authorization::RunStatus::Signaled:
        return std::string(proto::kSignaled) + ' ' + std::to_string(status.code);
    case Authorization::RunStatus::Refused:
        return std::string(proto::kRefused) + ' ' + status.detail.toStdString();
    default:
        return std::string(proto::kFailed) + " no runner";
    }
}

}

int main()
{
    const char* realRunner = std::getenv("KAVRO_TEST_REAL_RUNNER");
    const char* log = std::getenv("KAVRO_TEST_SYSTEMCTL_LOG");
    if (!realRunner || !log)
        return 2;
    Authorization::ProcessRunner runner{QByteArray(realRunner), QByteArray()};
    if (runner.start() != Authorization::Authorized)
        return 2;
    answer(std::string(proto::kReady));
    for (;;) {
        char header[4];
        if (!readFull(header, sizeof header))
            return 0;
        std::string body(proto::readBigEndian(header), '\0');
        std::vector<std::string> fields;
        if (!readFull(body.data(), body.size()) || !proto::decodeBody(body, &fields) || fields.empty())
            return 1;
        if (fields.front() == proto::kSystemctl) {
            QFile file(QFile::decodeName(log));
            if (!file.open(QIODevice::Append))
                return 1;
            std::string line;
            for (const std::string& field : fields)
                line += (line.empty() ? "" : " ") + field;
            file.write(QByteArray::fromStdString(line + '\n'));
            answer(std::string(proto::kExited) + " 0");
            continue;
        }
        QList<QByteArray> arguments;
        for (std::size_t i = 1; i < fields.size(); ++i)
            arguments << QByteArray::fromStdString(fields[i]);
        answer(answerOf(runner.run(QByteArray::fromStdString(fields.front()), arguments)));
    }
}
