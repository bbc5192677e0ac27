#include <cstdio>

int main()
{
    std::puts ("speaker-sim: not built yet");
    return 1;
}
