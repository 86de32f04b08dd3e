// The resources linked into the program's executable (here the stub tamsell-resources.exe),
// read back the way Windows reads them: version fields, the icon group and its PNG images, the
// manifest, and the subsystem in the PE header.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <windows.h>
#include <gtest/gtest.h>

#include "win_test_support.h"

namespace tamsell::platform::win::testing {
namespace {

std::filesystem::path stub_exe() { return exe_dir() / L"tamsell-resources.exe"; }

std::string read_whole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExW(stub_exe().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot load " << stub_exe().string();
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // The bytes of one resource, or an empty string when it is missing.
  std::string resource(LPCWSTR type, LPCWSTR name) {
    HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) return {};
    return std::string(static_cast<const char*>(data), SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

TEST_F(ResourcesTest, VersionResourceNamesTheProduct) {
  std::string block = resource(RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO));
  ASSERT_FALSE(block.empty());
  block.resize(block.size() * 2);  // VerQueryValue may convert in place past the block's end

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
  ASSERT_EQ(size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000001u);  // 0.1
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);  // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &size));
  ASSERT_EQ(size, 4u);
  EXPECT_EQ(translation[0], 0x0000);  // neutral language
  EXPECT_EQ(translation[1], 0x04B0);  // code page 1200, UTF-16

  const std::pair<const wchar_t*, const wchar_t*> fields[] = {{L"CompanyName", L"hollowbright"},
                                                              {L"FileDescription", L"Tamsell"},
                                                              {L"FileVersion", L"0.1.0"},
                                                              {L"ProductName", L"Tamsell"},
                                                              {L"ProductVersion", L"0.1.0"}};
  for (const auto& [name, expected] : fields) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
    wchar_t* value = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &size))
        << "missing field";
    EXPECT_EQ(std::wstring(value), expected);
  }
}

#pragma pack(push, 2)
struct IconGroupHeader {
  WORD reserved, type, count;
};
struct IconGroupEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)
static_assert(sizeof(IconGroupEntry) == 14);

std::uint32_t big_endian(const std::string& data, std::size_t at) {
  const auto b = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + i]));
  };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

TEST_F(ResourcesTest, IconGroupHoldsSixPngImages) {
  const std::string group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  ASSERT_GE(group.size(), sizeof(IconGroupHeader));
  IconGroupHeader header;
  std::memcpy(&header, group.data(), sizeof header);
  EXPECT_EQ(header.type, 1);
  ASSERT_EQ(header.count, 6);
  ASSERT_EQ(group.size(), sizeof header + 6 * sizeof(IconGroupEntry));

  std::vector<unsigned> sizes;
  for (int i = 0; i < header.count; ++i) {
    IconGroupEntry entry;
    std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
    const unsigned size = entry.width == 0 ? 256 : entry.width;  // 0 stands for 256
    SCOPED_TRACE(size);
    sizes.push_back(size);
    EXPECT_EQ(entry.height, entry.width);
    EXPECT_EQ(entry.bit_count, 32);

    const std::string image = resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
    ASSERT_EQ(image.size(), entry.bytes);
    ASSERT_GE(image.size(), 33u);
    EXPECT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(image.substr(12, 4), "IHDR");
    EXPECT_EQ(big_endian(image, 16), size);
    EXPECT_EQ(big_endian(image, 20), size);
    EXPECT_EQ(image[24], 8) << "8 bits per channel";
    EXPECT_EQ(image[25], 6) << "RGBA: 32 bits per pixel";
    EXPECT_EQ(image, read_whole(exe_dir() / L"icons" / ("tamsell-" + std::to_string(size) + ".png")))
        << "not the committed brand mark";
  }
  EXPECT_EQ(sizes, (std::vector<unsigned>{16, 32, 48, 64, 128, 256}));
}

TEST_F(ResourcesTest, ManifestOnlyAsksForCommonControls6) {
  int manifests = 0;
  EnumResourceNamesW(
      module_, RT_MANIFEST,
      [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) -> BOOL {
        ++*reinterpret_cast<int*>(count);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&manifests));
  EXPECT_EQ(manifests, 1);

  const std::string manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifest.empty());
  for (const char* wanted :
       {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"", "processorArchitecture=\"*\"",
        "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\"", "type=\"win32\""}) {
    EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
  }
  for (const char* unwanted :
       {"dpiAware", "dpiAwareness", "requestedExecutionLevel", "trustInfo", "supportedOS"}) {
    EXPECT_EQ(manifest.find(unwanted), std::string::npos) << unwanted;
  }
}

TEST(ResourceStubTest, IsAGuiProgramThatWindowsStarts) {
  const std::string image = read_whole(stub_exe());
  ASSERT_GT(image.size(), sizeof(IMAGE_DOS_HEADER));
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, image.data(), sizeof dos);
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  ASSERT_GT(image.size(), static_cast<std::size_t>(dos.e_lfanew) + sizeof(IMAGE_NT_HEADERS64));
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, image.data() + dos.e_lfanew, sizeof nt);
  ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

  // Starting it proves the loader accepts the manifest (a broken one stops the start).
  auto started = make_platform()->spawn(stub_exe(), {});
  ASSERT_TRUE(started.ok()) << started.error().message;
  auto code = started.value().process->wait();
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code.value(), 0);
}

}  // namespace
}  // namespace tamsell::platform::win::testing
