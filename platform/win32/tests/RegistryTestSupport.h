#pragma once
// A fresh configuration folder per test, and running a piece of a test in a child process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace regtest {

// Points KOBU_CONFIG_DIR at a new empty folder for the life of the object.
class ConfigFolder {
public:
    ConfigFolder()
    {
        const char* old = std::getenv("KOBU_CONFIG_DIR");
        m_old = old ? old : "";
        std::string templ = (std::filesystem::temp_directory_path() / "kobu-reg-XXXXXX").string();
        if (mkdtemp(templ.data()))
            m_dir = templ;
        setenv("KOBU_CONFIG_DIR", m_dir.c_str(), 1);
    }
    ~ConfigFolder()
    {
        if (m_old.empty())
            unsetenv("KOBU_CONFIG_DIR");
        else
            setenv("KOBU_CONFIG_DIR", m_old.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    const std::filesystem::path& Dir() const { return m_dir; }
    std::string Read(const char* file) const
    {
        std::ifstream in(m_dir / file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void Write(const char* file, const std::string& text) const
    {
        std::ofstream out(m_dir / file, std::ios::binary | std::ios::trunc);
        out << text;
    }

private:
    std::string m_old;
    std::filesystem::path m_dir;
};

// Runs fn in a forked child and returns its exit code (-1 when it did not exit normally).
inline int RunInChild(const std::function<int()>& fn)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace regtest
