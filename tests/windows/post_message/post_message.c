/* lumora-post-message HWND MESSAGE WPARAM [HWND MESSAGE WPARAM ...]: posts each
   message to the window, as the system would, from a process of its own. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc < 4 || (argc - 1) % 3 != 0) {
        fprintf(stderr, "usage: lumora-post-message HWND MESSAGE WPARAM ...\n");
        return 2;
    }
    for (int i = 1; i + 2 < argc; i += 3) {
        HWND window = (HWND)(ULONG_PTR)_strtoui64(argv[i], NULL, 10);
        UINT message = (UINT)strtoul(argv[i + 1], NULL, 10);
        WPARAM word = (WPARAM)_strtoui64(argv[i + 2], NULL, 10);
        if (!PostMessageW(window, message, word, 0)) {
            fprintf(stderr, "PostMessage to %s failed: %lu\n", argv[i], GetLastError());
            return 1;
        }
    }
    return 0;
}
