// libFuzzer target for the XML reader (built with clang only):
//   modelstuff_xml_fuzzer -max_total_time=60 [corpus folder]
#include "samplemodels.h"

#include "modelxml.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace modelstuff;
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    auto model = Owned<test::TSampleModel>::make();
    try {
        LoadModelFromXmlText(text, *model, false);
        (void)ModelToXml(*model);
    } catch (const ModelError&) {
    }
    return 0;
}
