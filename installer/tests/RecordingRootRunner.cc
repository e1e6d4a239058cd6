// A root runner for process tests: speaks the runner's protocol to the program that starts
// it, records every systemctl request (one line each in <KAVRO_ROOT>/recorded-systemctl.log)
// and answers it as a machine whose units all run well (status 0; "is-failed": 1, no unit
// failed), and passes every other request to the real runner of the
// build, so that a child program's file changes are real while the machine's systemd is
// never reached. It takes nothing but KAVRO_ROOT from its environment, as the real runner
// passes nothing else on; without a test root it refuses to start.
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
    const std::string said = status.detail.isEmpty() ? std::string() : ' ' + status.detail.toStdString();
    switch (status.kind) {
    case Authorization::RunStatus::Exited:
        return std::string(proto::kExited) + ' ' + std::to_string(status.code) + said;
    case Authorization::RunStatus::Signaled:
        return std::string(proto::kSignaled) + ' ' + std::to_string(status.code) + said;
    case Authorization::RunStatus::Refused:
        return std::string(proto::kRefused) + ' ' + status.detail.toStdString();
    default:
        return std::string(proto::kFailed) + " no runner";
    }
}

}

int main()
{
    const char* root = std::getenv("KAVRO_ROOT");
    if (!root || !*root)
        return 2;
    const std::string log = std::string(root) + "/recorded-systemctl.log";
    Authorization::ProcessRunner runner{QByteArrayLiteral(KAVRO_BINARY_DIR "/privileged/kavro-root-runner"), QByteArray()};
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
            QFile file(QFile::decodeName(QByteArray::fromStdString(log)));
            if (!file.open(QIODevice::Append))
                return 1;
            std::string line;
            for (const std::string& field : fields)
                line += (line.empty() ? "" : " ") + field;
            file.write(QByteArray::fromStdString(line + '\n'));
            answer(std::string(proto::kExited) + (fields.size() > 1 && fields[1] == "is-failed" ? " 1" : " 0"));
            continue;
        }
        QList<QByteArray> arguments;
        for (std::size_t i = 1; i < fields.size(); ++i)
            arguments << QByteArray::fromStdString(fields[i]);
        answer(answerOf(runner.run(QByteArray::fromStdString(fields.front()), arguments)));
    }
}
