velora_test(NAME pdf_writer SOURCES import/pdf_writer_test.cpp DEPS velora_pdf_writer Qt6::Pdf ZLIB::ZLIB)
