// The os-release reader on any file, against a reference built on std::getline, and the report
// line it yields, which must stay one row of the System Info table whatever the file holds.
#include <sstream>
#include <string>

#include "backend/detection.h"
#include "fuzz/fuzz_support.h"
#include "gui/operations/system_info.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

std::string reference_distribution(const std::string& contents) {
    std::istringstream lines(contents);
    std::string line;
    while (std::getline(lines, line)) {
        // A carriage return ends a line only before a line feed.
        if (!lines.eof() && line.ends_with('\r')) line.pop_back();
        if (!line.starts_with("PRETTY_NAME=")) continue;
        std::string_view value = std::string_view(line).substr(12);
        while (value.starts_with('"')) value.remove_prefix(1);
        while (value.ends_with('"')) value.remove_suffix(1);
        return std::string(value);
    }
    return "Unknown";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const std::string contents(fuzz::as_text(data, size));
    const std::string path = platform::join_path(fuzz::scratch_directory(), "os-release");
    fuzz::write_file(path, contents);

    const std::string name = operations::distribution(path);
    FUZZ_CHECK(name == reference_distribution(contents));

    const std::string report = "Distribution: " + name + "\nArchitecture: x86_64";
    const auto rows = operations::system_info_rows(report);
    FUZZ_CHECK(rows.size() == 2);
    FUZZ_CHECK(rows[0].label == "Distribution");
    FUZZ_CHECK(rows[0].value == platform::trim_white_space(name));
    FUZZ_CHECK(rows[1].label == "Architecture" && rows[1].value == "x86_64");
    return 0;
}
