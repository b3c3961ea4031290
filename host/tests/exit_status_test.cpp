// The programs' exit status when they cannot start: a failed start is not a success.
#include "common/http/server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs `program` with ORVEL_PORT set and waits for it; returns its exit status, or -1 when it did not exit.
int exit_status_with_port(const std::string& program, std::uint16_t port) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ORVEL_PORT=", 0) != 0) env_text.emplace_back(*e);
    env_text.push_back("ORVEL_PORT=" + std::to_string(port));
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST(ExitStatus, ProgramsThatCannotTakeTheirPortExitNonZero) {
    // Another program holds the port that ORVEL_PORT names.
    orvel::http::Server holder({.port = 0}, [](orvel::http::Request&, orvel::http::ResponseWriter&) {});
    ASSERT_TRUE(holder.start().ok());
    int status = exit_status_with_port(ORVEL_HEADLESS_PROGRAM, holder.port());
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1) << "orvel-headless did not exit by itself";
}
