# shellcheck shell=bash
# The network namespace every part of the stack and every consumer runs in. Sourced by
# scripts/stack. Nothing outside the namespace changes except /etc/netns/<ns>/, which
# `ip netns exec` bind-mounts over /etc inside it.

# The settings of common.sh this file reads (sourced before it; declaring keeps their values).
declare netns web_host turn_host web_addr turn_addr conference_udp_range relay_min_port relay_max_port

netns_exists() { ip netns list 2>/dev/null | awk '{ print $1 }' | grep -qx "$netns"; }

make_netns() {
  netns_exists || ip netns add "$netns"
  in_ns ip link set lo up
  # A dummy interface where the kernel has the module, else a veth pair whose both ends
  # stay in the namespace (containers often lack the dummy module).
  if ! in_ns ip link show tsl0 >/dev/null 2>&1; then
    in_ns ip link add tsl0 type dummy 2>/dev/null ||
      in_ns ip link add tsl0 type veth peer name tsl1
  fi
  in_ns ip link set tsl0 up
  ! in_ns ip link show tsl1 >/dev/null 2>&1 || in_ns ip link set tsl1 up
  local a
  for a in "$web_addr" "$turn_addr"; do
    in_ns ip -4 addr show dev tsl0 | grep -q "inet $a/" || in_ns ip addr add "$a/24" dev tsl0
  done
  # Ephemeral ports (browsers' ICE sockets) stay clear of the conference server's media ports
  # and coturn's relay ports, so a firewall rule can tell relayed traffic by its source port.
  in_ns sh -c "echo 50000 60999 >/proc/sys/net/ipv4/ip_local_port_range"
  mkdir -p "/etc/netns/$netns"
  printf '%s\n' \
    "127.0.0.1 localhost" \
    "::1 localhost ip6-localhost ip6-loopback" \
    "$web_addr $web_host" \
    "$turn_addr $turn_host" >"/etc/netns/$netns/hosts"
  # Nothing is reachable outside the namespace; an empty resolver list keeps lookups of
  # other names from waiting for a DNS server.
  : >"/etc/netns/$netns/resolv.conf"
}

# Ends whatever still runs in the namespace (only processes this script started can be in
# it), then removes it.
remove_netns() {
  if netns_exists; then
    local pids
    mapfile -t pids < <(ip netns pids "$netns" 2>/dev/null || true)
    [ ${#pids[@]} -eq 0 ] || kill -TERM "${pids[@]}" 2>/dev/null || true
    sleep 0.3
    mapfile -t pids < <(ip netns pids "$netns" 2>/dev/null || true)
    [ ${#pids[@]} -eq 0 ] || kill -KILL "${pids[@]}" 2>/dev/null || true
    ip netns delete "$netns" 2>/dev/null || true
  fi
  rm -rf "/etc/netns/$netns"
}

# Cuts direct media to the conference server: only coturn's relays may reach its media ports,
# so a call works only through TURN. For tests of the relay path. Galène gathers candidates on
# every address of the namespace, so the rule holds for any destination address.
block_direct_media() {
  in_ns nft delete table inet tamsell_block 2>/dev/null || true
  in_ns nft -f - <<EOF
table inet tamsell_block {
  chain input {
    type filter hook input priority 0; policy accept;
    udp dport $conference_udp_range ip saddr != $turn_addr drop
    udp dport $conference_udp_range udp sport != $relay_min_port-$relay_max_port drop
    meta nfproto ipv6 udp dport $conference_udp_range drop
  }
}
EOF
}

allow_direct_media() { in_ns nft delete table inet tamsell_block 2>/dev/null || true; }
