#include "broadcast/broadcast.h"

int main() { runBroadcast(); }
