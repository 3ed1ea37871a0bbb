/**
 * The text key of the TUN card's description: on Linux the core needs root or cap_net_admin,
 * not the Windows driver that the general text names.
 */
export function tunDescriptionKey(userAgent: string): string {
  return /linux/i.test(userAgent) && !/android/i.test(userAgent) ? "settings.vpnMode.tunDescLinux" : "settings.vpnMode.tunDesc";
}
