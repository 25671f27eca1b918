# shellcheck shell=bash
# Sourced by tests that install packages, add users or edit /etc.
#
# throwaway_system DIR: lays a throw-away overlay over each directory that
# installing a package writes (/etc, /opt, /usr, /var/lib, /var/log,
# /var/cache, and /bin, /lib, /lib64, /sbin where they are not links into
# /usr), with the upper layers on a tmpfs mounted at DIR, an empty directory.
# The caller must run in a mount namespace of its own, as
# `unshare --mount --propagation private` makes; it is refused otherwise. The
# machine's own directories are then never written, and the overlays and all
# they hold end with the namespace's last process, however the test ends: a
# test killed in the middle of a dpkg run leaves the machine's package
# database as it was. Mounts beneath those directories (a container's
# /etc/resolv.conf, for one) are mounted again on top, so they stay as they
# were. Needs root.

throwaway_directories=(/etc /opt /usr /var/lib /var/log /var/cache /bin /lib /lib64 /sbin)

throwaway_system() {
  local layers=$1 dir name i
  if [[ $(readlink /proc/$$/ns/mnt) == "$(readlink "/proc/$PPID/ns/mnt")" ]]; then
    echo "throwaway_system: not in a mount namespace of its own" >&2
    return 1
  fi
  mount -t tmpfs -o mode=700 talvoro-system "$layers" || return 1

  local pattern kept=()
  pattern="^($(IFS='|'; echo "${throwaway_directories[*]}"))/"
  mapfile -t kept < <(findmnt -rn -o TARGET | grep -E "$pattern")
  mkdir "$layers/kept"
  for i in "${!kept[@]}"; do
    if [[ -d ${kept[i]} ]]; then mkdir "$layers/kept/$i"; else touch "$layers/kept/$i"; fi
    mount --bind "${kept[i]}" "$layers/kept/$i" || return 1
  done

  for dir in "${throwaway_directories[@]}"; do
    [[ -d $dir && ! -L $dir ]] || continue
    name=${dir//\//_}
    mkdir "$layers/upper$name" "$layers/work$name"
    mount -t overlay talvoro-system \
      -o "lowerdir=$dir,upperdir=$layers/upper$name,workdir=$layers/work$name" "$dir" || return 1
  done

  for i in "${!kept[@]}"; do
    mount --bind "$layers/kept/$i" "${kept[i]}" || return 1
  done
}
