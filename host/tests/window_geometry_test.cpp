/*
 * Checks that a window's geometry survives the way through its text form and through a file, and
 * that missing or damaged input falls back to defaults.
 */
#include "host/desktop/window_geometry.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

using namespace orvel::desktop;

TEST(WindowGeometry, ReadsWhatItWritesAndFallsBackKeyByKey) {
    WindowGeometry first_start;
    WindowGeometry moved{800, 600, WindowPosition{-40, 30}, true};
    struct Case {
        const char* name;
        std::string text;
        WindowGeometry expected;
    } cases[] = {
        {"round trip", format_window_geometry(moved), moved},
        {"no file", "", first_start},
        {"another group only", "[Other]\nwidth=800\nheight=600\n", first_start},
        {"size without position", "[Window]\nwidth=900\nheight=700\n", {900, 700, std::nullopt, false}},
        {"half a size is no size", "[Window]\nwidth=900\nx=1\ny=2\n", {1024, 768, WindowPosition{1, 2}, false}},
        {"damaged numbers", "[Window]\nwidth=9x\nheight=700\nx=\ny=5\nmaximized=yes\n", first_start},
        {"sizes out of range", "[Window]\nwidth=50\nheight=999999\n", first_start},
        {"spaces and comments",
         "# kept by Orvel\n[Window]\r\n width = 1100 \nheight=650\nmaximized=true\n",
         {1100, 650, std::nullopt, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_window_geometry(c.text), c.expected) << c.name;
}

TEST(WindowGeometry, SavesIntoANewFolderAndLoadsBack) {
    // The process id keeps test runs at the same time out of each other's folder.
    auto folder = std::filesystem::temp_directory_path() / ("orvel-geometry-" + std::to_string(::getpid()));
    std::string path = (folder / "orvel" / "window.ini").string();
    WindowGeometry geometry{1200, 900, WindowPosition{10, 20}, false};
    ASSERT_TRUE(save_window_geometry(path, geometry).ok());
    EXPECT_EQ(load_window_geometry(path), geometry);
    // No file with the .new suffix may stay behind after a save.
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    EXPECT_EQ(load_window_geometry((folder / "missing.ini").string()), WindowGeometry{});
    std::filesystem::remove_all(folder);
}
