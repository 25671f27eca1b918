/* A stand-in for powershell.exe in the installer's test under Wine, whose
 * own powershell.exe runs nothing: it appends its working directory and its
 * command line, a tab between them, as a line to calls.txt beside itself,
 * and exits with the number in status.txt beside itself (0 without one).
 *
 *   x86_64-w64-mingw32-gcc-posix -municode -o powershell.exe fake-powershell.c
 */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

/* dir\name, where dir is this program's directory. */
static void besideProgram(const wchar_t* name, wchar_t* path, size_t size) {
  wchar_t dir[MAX_PATH];
  DWORD length = GetModuleFileNameW(NULL, dir, MAX_PATH);
  while (length > 0 && dir[length - 1] != L'\\') --length;
  dir[length] = L'\0';
  swprintf(path, size, L"%ls%ls", dir, name);
}

int wmain(void) {
  wchar_t path[2 * MAX_PATH];
  char line[8192];
  wchar_t cwd[MAX_PATH];
  char cwdText[4 * MAX_PATH];
  FILE* calls;
  FILE* statusFile;
  int status = 0;

  besideProgram(L"calls.txt", path, sizeof path / sizeof path[0]);
  calls = _wfopen(path, L"ab");
  if (calls == NULL) return 100;
  GetCurrentDirectoryW(MAX_PATH, cwd);
  WideCharToMultiByte(CP_UTF8, 0, cwd, -1, cwdText, sizeof cwdText, NULL, NULL);
  WideCharToMultiByte(CP_UTF8, 0, GetCommandLineW(), -1, line, sizeof line, NULL, NULL);
  fprintf(calls, "%s\t%s\n", cwdText, line);
  fclose(calls);

  besideProgram(L"status.txt", path, sizeof path / sizeof path[0]);
  statusFile = _wfopen(path, L"rb");
  if (statusFile != NULL) {
    if (fscanf(statusFile, "%d", &status) != 1) status = 0;
    fclose(statusFile);
  }
  return status;
}
