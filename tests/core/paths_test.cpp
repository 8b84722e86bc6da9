/*
 * Checks that program_dir finds the folder of the running test program, whatever the working
 * directory is.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

namespace core {
namespace {

TEST(ProgramDir, IsTheAbsoluteDirectoryOfTheRunningExecutable)
{
    const std::filesystem::path dir = program_dir();
    EXPECT_TRUE(dir.is_absolute());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "ka_core_tests")) << dir;
}

TEST(ProgramDir, DoesNotDependOnTheWorkingDirectory)
{
    const std::filesystem::path before = program_dir();
    const std::filesystem::path cwd = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it is changed only for one call and
    // restored before the comparison.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    const std::filesystem::path after = program_dir();
    std::filesystem::current_path(cwd);
    EXPECT_EQ(before, after);
}

} // namespace
} // namespace core
