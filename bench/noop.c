/* The floor: a static C program that does nothing.  What it costs is the
   price of starting a process at all. */
int main(void) { return 0; }
