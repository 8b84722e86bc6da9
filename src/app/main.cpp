#include <iostream>

int main()
{
    std::cout << "Korvani Agent\n";
    return 0;
}
