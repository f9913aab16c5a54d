#include <cstdio>
int main() { std::puts("gifconv"); return 0; }
