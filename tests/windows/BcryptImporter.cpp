// Imports bcrypt.dll, as a program that takes its random numbers from there does: beside a planted bcrypt.dll it
// shows that the plant works where the test runs. Exits with 0 when it got a random byte.
#include <windows.h>
#include <bcrypt.h>

int main()
{
    unsigned char byte = 0;
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, &byte, 1, BCRYPT_USE_SYSTEM_PREFERRED_RNG)) ? 0 : 1;
}
