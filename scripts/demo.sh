#!/bin/sh
# Placeholder until the simulator lands: says what is there.
echo "nimborax demo: the simulator is not built yet."
