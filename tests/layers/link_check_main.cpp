// Linked with all objects of one subsystem library and nothing else it does
// not declare; building it is the check.
int main() { return 0; }
