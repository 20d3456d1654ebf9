#pragma once

#include <QString>

// The parts of the window a watched-file reload shows itself in, besides the person's status
// bar: the title ("Bootloading..." while it runs) and the "Run Mode" action, which a reload puts
// back on after the reconnect of the update turned it off.
class ReloadWindow
{
public:
    virtual ~ReloadWindow() = default;

    virtual QString title() const = 0;
    virtual void setTitle(const QString &title) = 0;
    virtual bool runMode() const = 0;
    virtual void setRunMode(bool on) = 0;
};

// Where a reload shows itself when there is no window: a title and a Run Mode nobody sees.
class UnseenReloadWindow final : public ReloadWindow
{
public:
    QString title() const override { return m_title; }
    void setTitle(const QString &title) override { m_title = title; }
    bool runMode() const override { return m_runMode; }
    void setRunMode(bool on) override { m_runMode = on; }

private:
    QString m_title;
    bool m_runMode = false;
};
