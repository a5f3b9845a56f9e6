// One WebSocket link to the hub: parses each text once and hands it to its listeners.

export type LinkEvent = 'open' | 'close' | 'error';

export interface BusListener {
  /** Every received text with its JSON value, or undefined when the text is not JSON. */
  message?(raw: string, value: unknown): void;
  link?(event: LinkEvent): void;
}

export class BusConnection {
  private socket: WebSocket | undefined;
  private readonly listeners = new Set<BusListener>();
  private open_ = false;

  constructor(private readonly makeSocket: (url: string) => WebSocket = (url) => new WebSocket(url)) {}

  get isOpen(): boolean {
    return this.open_;
  }

  /** Opens the link once; a closed link stays closed (no reconnect). */
  connect(url: string): void {
    if (this.socket) return;
    const socket = this.makeSocket(url);
    this.socket = socket;
    socket.onopen = () => {
      this.open_ = true;
      this.emitLink('open');
    };
    socket.onclose = () => {
      this.open_ = false;
      this.emitLink('close');
    };
    socket.onerror = () => this.emitLink('error');
    socket.onmessage = (event: MessageEvent) => {
      if (typeof event.data !== 'string') return;
      let value: unknown;
      try {
        value = JSON.parse(event.data);
      } catch (e) {
        console.debug('bus: message is not JSON', e);
      }
      for (const l of this.listeners) l.message?.(event.data, value);
    };
  }

  /** Sends a message while the link is open; drops it silently otherwise. */
  send(message: unknown): boolean {
    if (!this.socket || !this.open_ || this.socket.readyState !== WebSocket.OPEN) return false;
    this.socket.send(JSON.stringify(message));
    return true;
  }

  subscribe(listener: BusListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  close(): void {
    this.socket?.close();
  }

  private emitLink(event: LinkEvent): void {
    for (const l of this.listeners) l.link?.(event);
  }
}
