#pragma once
// What the authentication manager needs of live updates: the session token at sign-in (and at start-up when a
// session is found), and the end of the channel at sign-out. The realtime manager implements it.
#include <QString>

class RealtimeConnector
{
public:
    virtual ~RealtimeConnector() = default;
    virtual void connect(const QString &jwt) = 0;
    virtual void disconnect() = 0;
};
