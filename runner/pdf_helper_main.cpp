// velora-pdf: counts the pages of a PDF, or renders pages to PNG and reads
// their text, for the program's PDF channel (pdf_process.h). The PDF engine
// runs here, apart from the program, so that whatever it does to this process
// stays here.
#include "pdf_process.h"
#include "pdf_render.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Writes the whole reply to the descriptor kept for it.
bool reply(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
#ifdef Q_OS_WIN
        const int n = ::_write(fd, p, unsigned(std::min<qsizetype>(left, qsizetype(1) << 30)));
#else
        const ssize_t n = ::write(fd, p, size_t(left));
#endif
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The reply gets the standard output to itself: whatever the libraries
    // print goes to the standard error instead.
#ifdef Q_OS_WIN
    const int out = ::_dup(::_fileno(stdout));
    if (out < 0 || ::_dup2(::_fileno(stderr), ::_fileno(stdout)) < 0)
        return 1;
    ::_setmode(out, _O_BINARY); // the UTF-8 reply goes out byte for byte
#else
    const int out = ::dup(STDOUT_FILENO);
    if (out < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
#endif

    QCoreApplication app(argc, argv);
    // The toolkit reads the arguments as the system gives them (UTF-16 on
    // Windows), so paths keep every character.
    const QStringList args = QCoreApplication::arguments().mid(1);

    if (args.size() == 2 && args[0] == QLatin1String("count")) {
        const int count = pdf_render::CountPdfPages(args[1]);
        if (count < 0)
            return pdf_process::helperRefused;
        return reply(out, QByteArray::number(count)) ? 0 : 1;
    }
    bool number = false;
    const int page = args.size() >= 4 ? args[2].toInt(&number) : -1;
    if (args.size() >= 4 && args[0] == QLatin1String("render") && number && page >= 0) {
        bool ok = false;
        bool fromLayer = false;
        const QString text = pdf_render::RenderPageWithOcr(args[1], page, args[3], args.mid(4), ok, fromLayer);
        if (!ok)
            return pdf_process::helperRefused;
        const QByteArray mark(fromLayer ? pdf_process::fromLayerMark : pdf_process::recognisedMark);
        return reply(out, mark + text.toUtf8()) ? 0 : 1;
    }
    if (args.size() >= 2 && args[0] == QLatin1String("serve")) {
#ifdef Q_OS_WIN
        ::_setmode(::_fileno(stdin), _O_BINARY);
#endif
        std::string line;
        while (std::getline(std::cin, line)) {
            const std::size_t space = line.find(' ');
            bool number = false;
            const int page = space == std::string::npos ? -1 : QByteArray(line.data(), qsizetype(space)).toInt(&number);
            bool ok = false;
            bool fromLayer = false;
            QString text;
            if (number && page >= 0) {
                const QString target = QString::fromUtf8(line.data() + space + 1, qsizetype(line.size() - space - 1));
                text = pdf_render::RenderPageWithOcr(args[1], page, target, args.mid(2), ok, fromLayer);
            }
            const QByteArray body = ok ? text.toUtf8() : QByteArray();
            const QByteArray kind(!ok ? pdf_process::servedRefused
                                      : fromLayer ? pdf_process::servedLayer : pdf_process::servedRecognised);
            if (!reply(out, kind + ' ' + QByteArray::number(body.size()) + '\n' + body))
                return 1;
        }
        return 0;
    }
    return 1;
}
