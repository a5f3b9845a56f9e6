// Where other computers open the display pages: the page server's answer turned into addresses.

export interface PageServer {
  port: number;
  /** False when the fixed port was taken and the server answers on this computer only. */
  lanReachable: boolean;
  addresses: string[];
}

/** A page_server_addresses answer, or null when it is not one. */
export function parsePageServer(value: unknown): PageServer | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.port !== 'number' || !Number.isInteger(v.port) || v.port <= 0) return null;
  const addresses = Array.isArray(v.addresses) ? v.addresses.filter((a): a is string => typeof a === 'string') : [];
  return { port: v.port, lanReachable: v.lanReachable === true, addresses };
}

/** The page's address on each network address of this computer; none when only loopback answers. */
export function pageUrls(server: PageServer, path: string): string[] {
  if (!server.lanReachable) return [];
  return server.addresses.map((a) => `http://${a}:${server.port}${path}`);
}

/** Copies a text: the clipboard API where the page may use it, else a selected text field. */
export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    // Not a secure context, or no permission: the old way below.
  }
  const field = document.createElement('textarea');
  field.value = text;
  field.setAttribute('readonly', '');
  field.style.position = 'fixed';
  field.style.opacity = '0';
  document.body.append(field);
  field.select();
  const ok = document.execCommand('copy');
  field.remove();
  if (!ok) throw new Error('copy refused');
}
