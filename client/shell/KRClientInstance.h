#pragma once

// One client per user (and per KAVRO_ROOT), as opening a running application brings it
// forward: the first start serves "KavroClient" followed by the user's decimal id in the
// user's runtime folder; a later start of the same user hands its arguments over that name
// to the running client, which comes to the front and takes the folders as folders opened
// on it, and then ends. The name's lock goes with a dead client, so a client that was killed
// does not stop the next start.

#include "core/protocols/KRClientLaunchProtocol.h"

#include <QStringList>

#include <optional>

class KRClientInstance : public KRClientLaunchProtocol {
public:
    enum class Start {
        First,      // this process is the user's client
        HandedOver, // the running client took the arguments: this process ends (status 0)
        Failed,     // a client runs but did not answer: this process ends (status 1)
    };

    // Serves the user's name, or hands the arguments to the client that serves it. When the
    // name can be neither served nor reached (no runtime folder), this process runs as the
    // user's client all the same, and says so in the log.
    static Start claim(const QStringList& arguments);
    static QString connectionName();
    // The folders among a start's arguments (options left out), made absolute against the
    // folder the start was made in, as the running client cannot know that folder.
    static QStringList foldersIn(const QStringList& arguments);

    void openWithArguments(const QStringList& arguments) override;

private:
    // Whether the arguments reached the running client; nullopt: nobody listens (yet).
    static std::optional<bool> handOver(const QStringList& arguments);
};
