#pragma once
// The path functions of the shell's light-weight utility library. Paths are UTF-8; "\" and "/"
// both separate components, and the functions that add a separator add "/". Buffers that the
// functions write into hold MAX_PATH characters unless said otherwise.

#include "win32/WinTypes.h"

// True when a file or folder of that name exists.
BOOL PathFileExists(LPCTSTR pszPath);
// True when the path names an existing folder.
BOOL PathIsDirectory(LPCTSTR pszPath);

// Cuts the last component and the separator before it ("/a/b.txt" -> "/a", "/a" -> "/",
// "b.txt" -> ""); TRUE when something was removed.
BOOL PathRemoveFileSpec(LPTSTR pszPath);
// Keeps only the last component.
void PathStripPath(LPTSTR pszPath);
// The last component (the string itself when it has no separator).
LPTSTR PathFindFileName(LPCTSTR pszPath);
// The "." of the last component's extension, or the terminating null when it has none.
LPTSTR PathFindExtension(LPCTSTR pszPath);
void PathRemoveExtension(LPTSTR pszPath);
// Replaces (or adds) the extension; pszExt starts with "."; FALSE when the result does not fit.
BOOL PathRenameExtension(LPTSTR pszPath, LPCTSTR pszExt);
// Adds the extension (".exe" when null) when the path has none.
BOOL PathAddExtension(LPTSTR pszPath, LPCTSTR pszExt);
// Adds a separator unless the path ends in one; returns the terminating null, or null when the
// result would not fit.
LPTSTR PathAddBackslash(LPTSTR pszPath);
// Removes one trailing separator unless it is the root; returns the end of the string.
LPTSTR PathRemoveBackslash(LPTSTR pszPath);
// pszDest = pszDir joined with pszFile ("." and ".." components resolved); an absolute pszFile
// stands alone. Returns pszDest, or null (with pszDest emptied) when the result does not fit.
LPTSTR PathCombine(LPTSTR pszDest, LPCTSTR pszDir, LPCTSTR pszFile);
// Appends pszMore to pszPath with one separator between them.
BOOL PathAppend(LPTSTR pszPath, LPCTSTR pszMore);
// Resolves "." and ".." components.
BOOL PathCanonicalize(LPTSTR pszBuf, LPCTSTR pszPath);
BOOL PathIsRelative(LPCTSTR pszPath);
BOOL PathIsRoot(LPCTSTR pszPath);
// True when the path holds no separator.
BOOL PathIsFileSpec(LPCTSTR pszPath);
BOOL PathStripToRoot(LPTSTR pszPath);
// Puts double quotes around a path that holds a blank.
BOOL PathQuoteSpaces(LPTSTR lpsz);
void PathUnquoteSpaces(LPTSTR lpsz);
void PathRemoveBlanks(LPTSTR pszPath);
// The arguments after the program path of a command line (the end of the string when none).
LPTSTR PathGetArgs(LPCTSTR pszPath);
void PathRemoveArgs(LPTSTR pszPath);
// Matches the file-name part against patterns with "*" and "?", several separated by ";"; case is
// not significant.
BOOL PathMatchSpec(LPCTSTR pszFile, LPCTSTR pszSpec);
// The shortened form of the path that fits in cchMax characters (with the null):
// "first/.../name" or the start of the name followed by "...".
BOOL PathCompactPathEx(LPTSTR pszOut, LPCTSTR pszSrc, UINT cchMax, DWORD dwFlags);
// Number of leading characters of whole components both paths share; the common part goes to
// achPath when it is given.
int PathCommonPrefix(LPCTSTR pszFile1, LPCTSTR pszFile2, LPTSTR achPath);

// Colours in hue, luminance and saturation, each 0 to 240.
void ColorRGBToHLS(COLORREF clrRGB, WORD* pwHue, WORD* pwLuminance, WORD* pwSaturation);
COLORREF ColorHLSToRGB(WORD wHue, WORD wLuminance, WORD wSaturation);
// Changes the luminance by n tenths of a percent: with fScale, of the distance to white (n > 0)
// or to black (n < 0); without, of the whole range.
COLORREF ColorAdjustLuma(COLORREF clrRGB, int n, BOOL fScale);
