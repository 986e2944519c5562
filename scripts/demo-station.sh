# Lays out a demonstration station in a station folder that has none: one fixed and two
# removable folder drives, four simulated boards that speak, simulated system actions, an
# empty copy queue, a short stop delay and every right for the user without password.
# Sourced by ./run.
kv_demo_station() {
    local home="$1" top
    top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    [[ -f "$home/machine.toml" ]] && return 0
    mkdir -p "$home/drives/c" "$home/drives/e" "$home/drives/f"
    cat > "$home/machine.toml" <<'TOML'
[drives.c]
type = "fixed"
path = "drives/c"
[drives.e]
type = "removable"
path = "drives/e"
[drives.f]
type = "removable"
path = "drives/f"
[simulation]
boards = 4
system = true
TOML
    if [[ ! -f "$home/registry.toml" ]]; then
        {
            cat "$top/package/first-settings/registry.toml"
            cat <<'TOML'

[Software.Harkwell."Recorder 1"]
NumberOfBoards = 4
MachineID = 1
MachineName = "Демонстрация"
[Software.Harkwell."Recorder 1".Interface]
Volume = 50
[Software.Harkwell."Recorder 1".DeviceMO1]
Drives = "e"
CanUse = 1
[Software.Harkwell."Recorder 1".DeviceMO2]
Drives = "f"
CanUse = 1
TOML
            for b in 0 1 2 3; do
                for c in 0 1 2 3; do
                    printf '[Software.Harkwell."Recorder 1".Board%d.Channel%d]\nStopLen = 2\n' "$b" "$c"
                done
            done
        } > "$home/registry.toml.new"
        # DefRights belongs to the Users key of the first settings: every right (127).
        sed -i 's/^DefRights = .*/DefRights = 127/' "$home/registry.toml.new"
        chmod 600 "$home/registry.toml.new"
        mv "$home/registry.toml.new" "$home/registry.toml"
    fi
    : > "$home/CopyLeft.dat"
    echo "A demonstration station was laid out in $home"
}
