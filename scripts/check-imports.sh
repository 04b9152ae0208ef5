#!/usr/bin/env bash
# Fails when the executable imports a DLL that is not one of Windows' known DLLs:
# any other is looked for beside the program first, before its first line runs,
# and an elevated run's folder may be one the person can write.
set -euo pipefail
exe=${1:-build-win/UxaSetup.exe}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
# HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs on Windows 10 and 11, with ntdll.
known=" advapi32.dll clbcatq.dll combase.dll comdlg32.dll coml2.dll difxapi.dll gdi32.dll gdiplus.dll imagehlp.dll
 imm32.dll kernel32.dll msctf.dll msvcrt.dll normaliz.dll nsi.dll ntdll.dll ole32.dll oleaut32.dll psapi.dll
 rpcrt4.dll sechost.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll user32.dll wldap32.dll ws2_32.dll "
dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$dlls" ] || { echo "$exe: no import table read"; exit 1; }
bad=0
for dll in $dlls; do
  case "$known" in *" $dll "*) ;; *) echo "$exe imports $dll, which is not a known DLL"; bad=1 ;; esac
done
[ "$bad" = 0 ] && echo "$exe imports only known DLLs: $(echo $dlls | tr '\n' ' ')"
exit "$bad"
