/*
 * Builds PDF image objects from JPEG files or already deflated samples, and places an image on a
 * page of its own. jpeg_image and flate_image share image_dictionary for the common keys and then
 * attach the data with its filter name. Their result goes to add_image_page, which wraps it in
 * resources, a page box and a content stream. JPEG bytes are fetched while the document is being
 * written, so read failures surface then and not when the image is made.
 */
#include "pdftools/image_page.h"

#include <array>
#include <vector>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

namespace norvik::pdftools {
namespace {

constexpr std::size_t kImageReadChunk = 65536;

// Streams the JPEG file into the PDF unchanged, at write time, so the
// pictures of a merge are never all in memory together.
class JpegFileData final : public QPDFObjectHandle::StreamDataProvider {
public:
    explicit JpegFileData(std::shared_ptr<const platform::RegularFile> file) : file_(std::move(file)) {}

    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        std::vector<char> chunk(kImageReadChunk);
        // The offset is local, so a repeated call for the same stream starts again from the first
        // byte.
        std::uint64_t offset = 0;
        for (;;) {
            const auto got = file_->read_at(offset, chunk.data(), chunk.size());
            // The provider has no return value for a failure; the exception passes through qpdf to
            // the code that is writing the document.
            if (!got) throw std::runtime_error("lettura del JPEG non riuscita: " + got.error().message());
            if (*got == 0) break;
            pipeline->write(reinterpret_cast<unsigned char const*>(chunk.data()), *got);
            offset += *got;
        }
        // qpdf expects the provider to finish the pipeline once all the data has been written.
        pipeline->finish();
    }

private:
    std::shared_ptr<const platform::RegularFile> file_;
};

QPDFObjectHandle image_dictionary(std::uint32_t width, std::uint32_t height, const char* colour_space, int bits) {
    auto dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colour_space));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(bits));
    return dict;
}

}  // namespace

std::optional<QPDFObjectHandle> jpeg_image(QPDF& doc, std::shared_ptr<const platform::RegularFile> file,
                                           const JpegFrame& frame) {
    const char* colour_space = nullptr;
    switch (frame.components) {
        case 1: colour_space = "/DeviceGray"; break;
        case 3: colour_space = "/DeviceRGB"; break;
        case 4: colour_space = "/DeviceCMYK"; break;
        default: return std::nullopt;
    }
    auto image = doc.newStream();
    // The dictionary goes in before the data, because replaceStreamData adds the filter entry to
    // the current dictionary and a later replaceDict would drop it.
    image.replaceDict(image_dictionary(frame.width, frame.height, colour_space, frame.precision));
    // The array becomes [1 0 1 0 1 0 1 0], which reverses each of the four inks: an 8-bit sample
    // of 255 then means no ink and 0 means full ink.
    if (frame.components == 4 && frame.adobe) {
        std::vector<QPDFObjectHandle> decode;
        for (int i = 0; i < 4; ++i) {
            decode.push_back(QPDFObjectHandle::newInteger(1));
            decode.push_back(QPDFObjectHandle::newInteger(0));
        }
        image.getDict().replaceKey("/Decode", QPDFObjectHandle::newArray(decode));
    }
    // The shared pointer moves into the provider, which keeps the file open until the stream no
    // longer needs it.
    image.replaceStreamData(std::make_shared<JpegFileData>(std::move(file)), QPDFObjectHandle::newName("/DCTDecode"),
                            QPDFObjectHandle::newNull());
    return image;
}

QPDFObjectHandle flate_image(QPDF& doc, FlatePicture picture) {
    auto image = doc.newStream();
    image.replaceDict(image_dictionary(picture.width, picture.height, picture.gray ? "/DeviceGray" : "/DeviceRGB", 8));
    image.replaceStreamData(picture.deflated, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    return image;
}

void add_image_page(QPDF& doc, QPDFObjectHandle image, const PageLayout& layout) {
    auto xobjects = QPDFObjectHandle::newDictionary();
    // The content stream draws the image by this name, so the two must agree.
    xobjects.replaceKey("/Im0", image);
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    auto page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                     QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                                     QPDFObjectHandle::newReal(layout.page_width, 2),
                                     QPDFObjectHandle::newReal(layout.page_height, 2)}));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", doc.newStream(image_page_content(layout)));
    // A page in the page tree must be an indirect object. The false argument appends it, so pages
    // follow the order of the calls.
    QPDFPageDocumentHelper(doc).addPage(QPDFPageObjectHelper(doc.makeIndirectObject(page)), false);
}

}  // namespace norvik::pdftools
