/*
 * Checks the named-picture lookups the windows rely on. Every entry in kResources must exist, load
 * at its own size as both image and bitmap, hold enough opaque pixels to be a real picture, and
 * differ in bytes from every other entry. Icons must scale to the sizes the windows request.
 * Unknown or wrongly cased names must give invalid objects while their asserts are only counted.
 * The info page URL must be a file: URL that names an existing file.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <wx/filename.h>
#include <wx/filesys.h>

#include "KolResources.h"
#include "WxTestEnv.h"

namespace {

// One expected resource: the lookup name and the size an unscaled load must have.
struct Named
{
    const char* name;
    int width;  // own size
    int height;
};

// Every picture the windows load by name, with the size they expect.
const Named kResources[] = {
    {"APPICON", 32, 32},
    {"ICO_PAUSE", 32, 32},
    {"ICO_CLEAR", 32, 32},
    {"ICO_CONNECT_OFF", 32, 32},
    {"ICO_CONNECT_ON", 32, 32},
    {"ICO_CONSOLE_OFF", 32, 32},
    {"ICO_CONSOLE_ON", 32, 32},
    {"ICO_ABOUT", 32, 32},
    {"ICO_EXIT", 32, 32},
    {"ICO_INVENTORY_SEARCH", 32, 32},
    {"ICO_INVENTORY_FOUND", 32, 32},
    {"ICO_INVENTORY_FAIL", 32, 32},
    {"ICO_CONNECT_SEARCH", 128, 128},
    {"ICO_CONNECT_FOUND", 128, 128},
    {"ICO_CONNECT_FAIL", 128, 128},
    {"BMP_VELTRIX_LOGO", 326, 144},
};

// Reduces an image to bytes that compare equal only when both colour and transparency match. A
// 32x32 image with alpha gives 32*32*3 + 32*32 = 4096 bytes.
std::string Pixels(const wxImage& image)
{
    std::string bytes(reinterpret_cast<const char*>(image.GetData()),
                      static_cast<size_t>(image.GetWidth()) * image.GetHeight() * 3);
    if (image.HasAlpha()) {
        bytes.append(reinterpret_cast<const char*>(image.GetAlpha()),
                     static_cast<size_t>(image.GetWidth()) * image.GetHeight());
    }
    return bytes;
}

// Counts pixels with alpha above 128. An image without alpha counts every pixel, so the threshold
// check then only proves the image is not empty.
int OpaquePixels(const wxImage& image)
{
    int n = 0;
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            if (!image.HasAlpha() || image.GetAlpha(x, y) > 128) {
                ++n;
            }
        }
    }
    return n;
}

}  // namespace

TEST(KolResources, EveryNamedPictureLoadsAtItsOwnSizeAndIsDistinct)
{
    std::set<std::string> seen;
    for (const Named& r : kResources) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(KolHasResource(r.name));
        const wxImage image = KolImage(r.name);
        ASSERT_TRUE(image.IsOk());
        EXPECT_EQ(image.GetWidth(), r.width);
        EXPECT_EQ(image.GetHeight(), r.height);
        // A picture, not an empty canvas; and no two names share one.
        EXPECT_GT(OpaquePixels(image), r.width * r.height / 10);
        // insert reports false when an earlier name produced identical bytes.
        EXPECT_TRUE(seen.insert(Pixels(image)).second) << "same picture as another name";

        const wxBitmap bitmap = KolBitmap(r.name);
        ASSERT_TRUE(bitmap.IsOk());
        EXPECT_EQ(bitmap.GetSize(), wxSize(r.width, r.height));
    }
}

TEST(KolResources, IconsScaleToTheSizeTheWindowsAskFor)
{
    const struct
    {
        const char* name;
        int size;
    } cases[] = {
        {"ICO_PAUSE", 16},           // console tool bar
        {"ICO_CONNECT_ON", 32},      // main tool bar
        {"ICO_INVENTORY_FAIL", 32},  // inventory page
        {"ICO_CONNECT_FOUND", 128},  // connect dialog
        {"APPICON", 16},
        {"APPICON", 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(wxString::Format("%s at %d", c.name, c.size).ToStdString());
        const wxIcon icon = KolIcon(c.name, c.size);
        ASSERT_TRUE(icon.IsOk());
        EXPECT_EQ(icon.GetWidth(), c.size);
        EXPECT_EQ(icon.GetHeight(), c.size);
        // The scaled image must still be mostly opaque, so scaling has not left an empty canvas.
        EXPECT_GT(OpaquePixels(KolImage(c.name, c.size)), c.size * c.size / 10);
    }
    // Own size for the window icon: the system's icon size, which a
    // window's GetIcon() asks for.
    EXPECT_EQ(KolIcon("APPICON").GetWidth(), 32);
}

TEST(KolResources, UnknownNameAssertsAndGivesNothing)
{
    // Only a lower bound of two is checked, so whether KolHasResource itself asserts is left open.
    kol_test::ExpectAsserts asserts;
    EXPECT_FALSE(KolHasResource("ICO_NO_SUCH"));
    EXPECT_FALSE(KolHasResource("ico_pause"));  // names are exact
    EXPECT_FALSE(KolBitmap("ICO_NO_SUCH").IsOk());
    EXPECT_FALSE(KolIcon("ICO_NO_SUCH", 32).IsOk());
    EXPECT_GE(asserts.Count(), 2);
}

TEST(KolResources, InfoPageLiesBesideTheProgram)
{
    const wxString url = KolInfoPageUrl();
    ASSERT_TRUE(url.StartsWith("file:")) << url;
    // Turns the file: URL into a local path so its existence can be checked on disk.
    const wxFileName page = wxFileSystem::URLToFileName(url);
    EXPECT_TRUE(page.FileExists()) << page.GetFullPath();
}
