// Writes its argument count and arguments, one a line, to the file named by
// its first argument (written under another name first, so that a reader
// never sees half a file).
#include <cstdio>
#include <string>

#include <windows.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    std::string temporary = std::string(argv[1]) + ".part";
    FILE* out = fopen(temporary.c_str(), "wb");
    if (!out)
        return 2;
    fprintf(out, "argc=%d\n", argc);
    for (int i = 0; i < argc; ++i)
        fprintf(out, "argv%d=%s\n", i, argv[i]);
    fclose(out);
    return MoveFileA(temporary.c_str(), argv[1]) ? 0 : 3;
}
