#pragma once

#include <cstdint>
#include <string>

// PDF work of the worker threads (Windows Runtime: Windows.Data.Pdf,
// Windows.Graphics.Imaging, Windows.Media.Ocr); paths are UTF-8 with "/" or "\".

// The page count, or -1 on any failure.
int CountPdfPages(const std::string &path);

// Renders the page on white with its long side 2000 pixels into the PNG file
// `out`, then recognises its text. ok is true only when the PNG was written and
// recognition finished ("" when no recognition language is available).
std::string RenderPageWithOcr(const std::string &path, std::int32_t page, const std::string &out, bool &ok);
