// Windows' CNG (bcrypt.dll), loaded from System32 when first used. It is not
// one of Windows' known DLLs: imported, it would be looked for beside the
// program (a folder the person can write) before the program's first line runs.
#pragma once

#include <windows.h>
#include <bcrypt.h>

namespace uxa::os::win {

struct Bcrypt {
    decltype(&BCryptOpenAlgorithmProvider) OpenAlgorithmProvider = nullptr;
    decltype(&BCryptCreateHash) CreateHash = nullptr;
    decltype(&BCryptHashData) HashData = nullptr;
    decltype(&BCryptFinishHash) FinishHash = nullptr;
    decltype(&BCryptDestroyHash) DestroyHash = nullptr;
    decltype(&BCryptGenRandom) GenRandom = nullptr;
};

// Every Windows has it: the process ends at once if it can't be loaded.
const Bcrypt& bcrypt();

}  // namespace uxa::os::win
