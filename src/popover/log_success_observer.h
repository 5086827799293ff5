#pragma once
// Told after a logging action whose every segment the server stored (the setup checklist asks for notification
// permission after the first one).
class LogSuccessObserver
{
public:
    virtual ~LogSuccessObserver() = default;
    virtual void noteLogSucceeded() = 0;
};
