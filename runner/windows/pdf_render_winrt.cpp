// Counting, rendering and recognition through the Windows Runtime
// (Windows.Data.Pdf, Windows.Graphics.Imaging, Windows.Media.Ocr), in the
// helper program velora-pdf. Needs the C++/WinRT headers of the Windows SDK.
#include "pdf_render.h"

#include "ocr/ocr.h"

#include <windows.h>

#include <winrt/Windows.Data.Pdf.h>
#include <winrt/Windows.Foundation.Collections.h>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.Graphics.Imaging.h>
#include <winrt/Windows.Media.Ocr.h>
#include <winrt/Windows.Storage.Streams.h>
#include <winrt/Windows.Storage.h>

#include <QDir>

#include <cstdint>
#include <filesystem>
#include <optional>

using namespace winrt;
using namespace winrt::Windows::Data::Pdf;
using namespace winrt::Windows::Graphics::Imaging;
using namespace winrt::Windows::Media::Ocr;
using namespace winrt::Windows::Storage;
using namespace winrt::Windows::Storage::Streams;

namespace pdf_render {
namespace {

// The path with Windows separators, as the Runtime's file calls want it.
std::wstring windowsPath(const QString &path) { return QDir::toNativeSeparators(path).toStdWString(); }

PdfDocument OpenPdfDocument(const QString &path)
{
    StorageFile file = StorageFile::GetFileFromPathAsync(windowsPath(path)).get();
    return PdfDocument::LoadFromFileAsync(file).get();
}

// The calling thread in the multithreaded apartment for the object's life;
// entered() is false when the thread cannot enter it.
class Apartment {
public:
    Apartment()
    {
        try {
            winrt::init_apartment(winrt::apartment_type::multi_threaded);
            _entered = true;
        } catch (...) {
            // entered() tells the caller, which reports the failure.
        }
    }
    ~Apartment()
    {
        if (_entered)
            winrt::uninit_apartment();
    }
    bool entered() const { return _entered; }

private:
    bool _entered = false;
};

} // namespace

int CountPdfPages(const QString &path)
{
    Apartment apartment;
    if (!apartment.entered())
        return -1;
    try {
        return int(OpenPdfDocument(path).PageCount());
    } catch (...) {
        return -1;
    }
}

// Recognition uses the languages of the user's profile: the languages passed
// in are those of the other platform's engine. The Runtime's PDF reader gives
// no text layer, so every page is recognised.
QString RenderPageWithOcr(const QString &path, int page, const QString &out, const QStringList &, bool &ok,
                          bool &fromLayer)
{
    ok = false;
    fromLayer = false;
    Apartment apartment;
    if (!apartment.entered() || page < 0)
        return {};
    try {
        PdfDocument document = OpenPdfDocument(path);
        if (std::uint32_t(page) >= document.PageCount())
            return {};
        PdfPage pdfPage = document.GetPage(std::uint32_t(page));
        const auto points = pdfPage.Size();
        const QSize size = renderSize(QSizeF(points.Width, points.Height));
        if (size.isEmpty())
            return {};

        PdfPageRenderOptions options;
        options.DestinationWidth(std::uint32_t(size.width()));
        options.DestinationHeight(std::uint32_t(size.height()));
        options.BackgroundColor({255, 255, 255, 255});
        options.BitmapEncoderId(BitmapEncoder::PngEncoderId());
        InMemoryRandomAccessStream png;
        pdfPage.RenderToStreamAsync(png, options).get();

        const std::filesystem::path target(windowsPath(out));
        if (!target.has_parent_path() || !target.has_filename())
            return {};
        StorageFolder folder = StorageFolder::GetFolderFromPathAsync(target.parent_path().wstring()).get();
        StorageFile file =
            folder.CreateFileAsync(target.filename().wstring(), CreationCollisionOption::ReplaceExisting).get();
        IRandomAccessStream output = file.OpenAsync(FileAccessMode::ReadWrite).get();
        RandomAccessStream::CopyAndCloseAsync(png.GetInputStreamAt(0), output.GetOutputStreamAt(0)).get();

        OcrEngine ocr = OcrEngine::TryCreateFromUserProfileLanguages();
        if (!ocr) {
            ok = true; // no recognition language: the page is written, its text is ""
            return {};
        }
        png.Seek(0);
        BitmapDecoder decoder = BitmapDecoder::CreateAsync(png).get();
        SoftwareBitmap bitmap =
            decoder.GetSoftwareBitmapAsync(BitmapPixelFormat::Bgra8, BitmapAlphaMode::Premultiplied).get();
        OcrResult result = ocr.RecognizeAsync(bitmap).get();
        QStringList lines;
        for (const OcrLine &line : result.Lines())
            lines << QString::fromStdWString(std::wstring(line.Text()));
        ok = true;
        return ocr::joinLines(lines);
    } catch (...) {
        ok = false;
        return {};
    }
}

} // namespace pdf_render
