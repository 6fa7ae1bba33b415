#pragma once

// Chromium on the test desktop showing a page of a local HTTP server whose one field reports
// each change of its text to that server: what landed in the page is read back from there, not
// through the accessibility bus. As a browser window, or as a program of its own as Electron and
// CEF programs are: an application window under a window class of its choosing.
#include "localhttpserver.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <csignal>
#include <unistd.h>

class ChromiumField
{
public:
    static inline const QString path = u"/usr/bin/chromium"_qs;
    // The page's title, as the window manager shows it.
    static inline const QString title = u"Chromium field"_qs;

    static bool isInstalled()
    {
        return QFileInfo(path).isExecutable();
    }

    // Chromium with a fresh profile in its own process group, ended with this object.
    bool start()
    {
        return serve() && launch({ u"--new-window"_qs, m_server.url(u"/"_qs).toString() });
    }
    // The page alone in an application window (--app) whose WM_CLASS class is `windowClass`, its
    // field a <textarea>; the page's accessible tree stays off, as for a user without a screen reader.
    bool startAsApplication(const QString &windowClass)
    {
        m_textArea = true;
        return serve() && launch({ u"--class="_qs + windowClass, u"--app="_qs + m_server.url(u"/"_qs).toString() });
    }

    // Every text the field has held, in order.
    QStringList texts() const
    {
        QStringList texts;
        for (const LocalHttpServer::Request &request : m_server.requests("/typed")) {
            const QUrl url(QString::fromUtf8(request.path));
            texts << QUrlQuery(url).queryItemValue(u"v"_qs, QUrl::FullyDecoded);
        }
        return texts;
    }
    QString text() const
    {
        const QStringList all = texts();
        return all.isEmpty() ? QString() : all.last();
    }

    ~ChromiumField()
    {
        if (m_process.state() != QProcess::NotRunning) {
            const pid_t group = pid_t(m_process.processId());
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
            ::kill(-group, SIGKILL);
        }
    }

private:
    bool serve()
    {
        m_server.setHandler([this](const LocalHttpServer::Request &request) {
            return page(request);
        });
        return m_server.listen();
    }
    bool launch(const QStringList &shown)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setChildProcessModifier([] {
            ::setpgid(0, 0);
        });
        // Root needs --no-sandbox; a fresh profile keeps first-run pages and sync away.
        m_process.start(path,
            QStringList { u"--no-sandbox"_qs, u"--disable-gpu"_qs, u"--no-first-run"_qs,
                u"--no-default-browser-check"_qs, u"--disable-background-networking"_qs,
                u"--disable-component-update"_qs, u"--disable-sync"_qs, u"--user-data-dir="_qs + m_profile.path() }
                + shown);
        return m_process.waitForStarted(10000);
    }

    LocalHttpServer::Reply page(const LocalHttpServer::Request &request) const
    {
        LocalHttpServer::Reply reply;
        reply.contentType = "text/html";
        if (request.path.startsWith("/typed")) {
            reply.status = 204;
            return reply;
        }
        const QByteArray report = "oninput=\"fetch('/typed?v=' + encodeURIComponent(this.value))\"";
        reply.body = "<html><head><meta charset=utf-8><title>" + title.toUtf8() + "</title></head><body>"
            + (m_textArea ? "<textarea id=field autofocus cols=80 rows=8 " + report + "></textarea>"
                          : "<input id=field autofocus size=80 " + report + ">")
            + "</body></html>";
        return reply;
    }

    LocalHttpServer m_server;
    QTemporaryDir m_profile;
    QProcess m_process;
    bool m_textArea = false;
};
