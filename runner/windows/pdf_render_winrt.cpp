// Built with C++/WinRT on Windows only.
#include "pdf_render.h"

#include <windows.h>

#include <winrt/Windows.Data.Pdf.h>
#include <winrt/Windows.Foundation.Collections.h>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.Graphics.Imaging.h>
#include <winrt/Windows.Media.Ocr.h>
#include <winrt/Windows.Storage.Streams.h>
#include <winrt/Windows.Storage.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace winrt;
using namespace winrt::Windows::Data::Pdf;
using namespace winrt::Windows::Graphics::Imaging;
using namespace winrt::Windows::Media::Ocr;
using namespace winrt::Windows::Storage;
using namespace winrt::Windows::Storage::Streams;

namespace {

std::wstring ToWindowsPath(const std::string &utf8)
{
    std::wstring wide = winrt::to_hstring(utf8).c_str(); // invalid UTF-8 throws
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return wide;
}

PdfDocument OpenPdfDocument(const std::string &path)
{
    StorageFile file = StorageFile::GetFileFromPathAsync(ToWindowsPath(path)).get();
    return PdfDocument::LoadFromFileAsync(file).get();
}

struct Apartment {
    Apartment() { winrt::init_apartment(winrt::apartment_type::multi_threaded); }
    ~Apartment() { winrt::uninit_apartment(); }
};

} // namespace

int CountPdfPages(const std::string &path)
{
    Apartment apartment;
    try {
        return static_cast<int>(OpenPdfDocument(path).PageCount());
    } catch (...) {
        return -1;
    }
}

std::string RenderPageWithOcr(const std::string &path, std::int32_t page, const std::string &out, bool &ok)
{
    Apartment apartment;
    ok = false;
    try {
        PdfDocument document = OpenPdfDocument(path);
        if (static_cast<std::uint32_t>(page) >= document.PageCount())
            return std::string();
        PdfPage pdfPage = document.GetPage(static_cast<std::uint32_t>(page));
        const auto size = pdfPage.Size();
        const double width = size.Width;
        const double height = size.Height;
        const double scale = 2000.0 / std::max(width, height);
        const auto side = [scale](double v) {
            return static_cast<std::uint32_t>(std::max(std::llround(v * scale), 1LL));
        };

        PdfPageRenderOptions options;
        options.DestinationWidth(side(width));
        options.DestinationHeight(side(height));
        options.BackgroundColor({255, 255, 255, 255});
        options.BitmapEncoderId(BitmapEncoder::PngEncoderId());
        InMemoryRandomAccessStream png;
        pdfPage.RenderToStreamAsync(png, options).get();

        const std::filesystem::path target(ToWindowsPath(out));
        if (!target.has_parent_path() || !target.has_filename())
            return std::string();
        StorageFolder folder = StorageFolder::GetFolderFromPathAsync(target.parent_path().wstring()).get();
        StorageFile file =
            folder.CreateFileAsync(target.filename().wstring(), CreationCollisionOption::ReplaceExisting).get();
        IRandomAccessStream output = file.OpenAsync(FileAccessMode::ReadWrite).get();
        RandomAccessStream::CopyAndCloseAsync(png.GetInputStreamAt(0), output.GetOutputStreamAt(0)).get();

        OcrEngine ocr = OcrEngine::TryCreateFromUserProfileLanguages();
        if (!ocr) {
            ok = true;
            return std::string();
        }
        png.Seek(0);
        BitmapDecoder decoder = BitmapDecoder::CreateAsync(png).get();
        SoftwareBitmap bitmap =
            decoder.GetSoftwareBitmapAsync(BitmapPixelFormat::Bgra8, BitmapAlphaMode::Premultiplied).get();
        OcrResult result = ocr.RecognizeAsync(bitmap).get();
        std::string text;
        for (const OcrLine &line : result.Lines()) {
            if (!text.empty())
                text += '\n';
            text += winrt::to_string(line.Text());
        }
        ok = true;
        return text;
    } catch (...) {
        ok = false;
        return std::string();
    }
}
