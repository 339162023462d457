// The five-kernel chain keeps each kernel's values as it writes them: they
// must be, bit for bit, what the files read back as (negative zeros
// included), since the filter runs take them instead of reading the files.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "design/kernel_designer.h"
#include "design_test_support.h"
#include "textio/text_value_reader.h"

namespace brindlevar {
namespace {

using testing::DesignDirTest;

// Every value of `path` as the text reader gives it, as bit patterns.
std::vector<std::uint64_t> BitsOfFile(const std::string& path) {
  TextValueReader reader;
  reader.Open(path.c_str());
  std::vector<std::uint64_t> bits;
  double value = 0.0;
  while (reader.ReadDouble(value) && reader.LastStatus() == ReadStatus::kOk) {
    bits.push_back(std::bit_cast<std::uint64_t>(value));
  }
  return bits;
}

std::vector<std::uint64_t> Bits(const std::vector<double>& values) {
  std::vector<std::uint64_t> bits;
  for (const double value : values) bits.push_back(std::bit_cast<std::uint64_t>(value));
  return bits;
}

class DesignedKernelsTest : public DesignDirTest {};

TEST_F(DesignedKernelsTest, ValuesAreWhatTheWrittenFilesReadBackAs) {
  struct Case {
    const char* name;
    std::uint32_t length;
    double center;
    double halfWidth;
    const char* window;
  };
  const Case cases[] = {
      {"classic", 299, 0.2, 0.05, "blackman"},
      {"shortest", 1, 0.2, 0.1, "blackman"},
      {"even, Hann (exact zeros at the ends)", 64, 0.25, 0.1, "hann"},
      // Notch is the unit impulse and BandPass all negated zeros.
      {"no band", 40, 0.2, 0.0, "blackman"},
      {"Kaiser, long", 40000, 0.1, 0.02, "kaiser:8.6"},
      {"long, odd", 65535, 0.2, 0.05, "blackman"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowParseResult parsed = ParseWindow(c.window);
    ASSERT_TRUE(parsed.ok());
    const Window window = parsed.window;
    KernelDesigner designer;
    designer.SetLength(c.length);
    designer.SetCenterFrequency(c.center);
    designer.SetHalfWidth(c.halfWidth);
    const KernelFileSet files = KernelFilesIn(".", "TempFile.txt");
    std::filesystem::create_directories("kernels");
    DesignedKernels kept;
    ASSERT_TRUE(designer.DesignAllKernels(files, window, kept).ok());
    const std::string paths[] = {files.lowPass, files.lowPass2, files.highPass, files.notch,
                                 files.bandPass};
    for (std::size_t slot = 0; slot < kFilterCount; ++slot) {
      SCOPED_TRACE(paths[slot]);
      EXPECT_EQ(kept.values[slot].size(), std::size_t{c.length} + 1);
      EXPECT_TRUE(Bits(kept.values[slot]) == BitsOfFile(paths[slot]));
    }
  }
}

}  // namespace
}  // namespace brindlevar
