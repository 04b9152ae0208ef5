// The system survey: what the PC is (Survey) and what that means for
// installing Uxa next to Windows (the ordered Check list).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "survey/disk.h"
#include "util/json.h"

namespace uxa {

struct Power {
    std::optional<bool> ac;  // mains / battery / unknown
    bool battery = false;    // the PC has a system battery
    std::optional<std::uint32_t> percent;

    static Power read(const Fields& f);
    Json write() const;
};

struct Survey {
    std::string windows;
    std::uint32_t build = 0;
    std::string computer;
    std::string user;
    std::string full_name;
    bool uefi = false;
    std::optional<bool> secure_boot;
    std::optional<Disk> disk;
    std::string disk_model;
    std::string media;
    std::string windows_letter;
    std::uint64_t windows_free = 0;
    std::optional<std::int64_t> bitlocker;
    std::uint64_t memory = 0;
    std::string cpu;
    std::vector<std::string> gpus;
    Power power;
    bool pending_restart = false;
    bool fast_startup = false;
    bool removable = false;
    std::optional<std::string> error;

    static Survey read(const Fields& f);
    Json write() const;
};

struct CheckAction {
    std::string label;
    std::string open;  // handed to open_link
};

struct Check {
    std::string id;
    std::string title;
    std::string detail;
    std::string status;  // "ok", "info", "warn" or "block"
    std::optional<CheckAction> action;

    static Check read(const Fields& f);
    Json write() const;
};

// The answer of the survey's disk script.
struct DiskAnswer {
    Disk disk;
    std::string model;
    std::string media;
    std::uint64_t windows_free = 0;
    std::optional<std::int64_t> bitlocker;
    std::optional<std::string> full_name;

    static DiskAnswer read(const Fields& f);
    Json write() const;
};

// A byte count for people: "512 MB", "59.6 GB", "954 GB".
std::string format_size(std::uint64_t bytes);
// The free bytes Windows' drive needs for an image of image_size bytes.
std::uint64_t minimum_free(std::uint64_t image_size);

// The survey's disk script (the simulated PC answers this exact text).
std::string disk_survey_script();
// Reads every fact; never fails (a failed disk read is in `error`).
Survey read_survey();
// The checks, in their order; those that don't apply are left out.
std::vector<Check> judge(const Survey& survey, std::uint64_t image_size);
// {"type":"survey","survey":...,"checks":[...],"minimum":...}
Json survey_message(const Survey& survey, const std::vector<Check>& checks, std::uint64_t minimum);

// What survey_pc needs of the setup backend.
struct SurveyHooks {
    std::function<std::uint64_t()> image_size;   // the image in use, read under the backend's lock
    std::function<void(Survey)> store;           // replaces the stored Survey under the backend's lock
    std::function<void(const Json&)> post;       // post_to_page
};
// Reads, judges, stores and posts. Runs on a background thread.
void survey_pc(const SurveyHooks& hooks);

}  // namespace uxa
