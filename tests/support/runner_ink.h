#pragma once

// The runner's real PDF channel (with its helper program and Tesseract) on a
// messenger of its own, reached through the application's end of
// "tessaro/ink" and drained as the main window would. For tests and
// benchmarks that link the runner.

#include "channel/app_channels.h"
#include "channel/messenger.h"
#include "pdf_channel.h"
#include "task_queue.h"

#include <QEvent>
#include <QObject>
#include <QStringList>

#include <memory>

class RunnerInk : public QObject {
public:
    explicit RunnerInk(QStringList languages = {QStringLiteral("es-ES"), QStringLiteral("en-US")},
                       pdf_process::Engine engine = pdf_process::defaultEngine())
    {
        _pdf = std::make_unique<runner::PdfChannel>(_messenger.runner(), this, std::move(languages), std::move(engine));
        app_channels::setMessenger(&_messenger.app());
    }
    ~RunnerInk() override
    {
        app_channels::setMessenger(nullptr);
        _pdf.reset();
    }
    bool event(QEvent *e) override
    {
        if (e->type() != runner::kPdfChannelMessage)
            return QObject::event(e);
        if (_pdf)
            _pdf->DrainUiQueue();
        return true;
    }

private:
    channel::Messenger _messenger;
    std::unique_ptr<runner::PdfChannel> _pdf;
};
