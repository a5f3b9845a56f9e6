// One WebSocket link to the hub: parses each text once and hands it to its listeners.

export type LinkEvent = 'open' | 'close' | 'error';

export interface BusListener {
  /** Every received text with its JSON value, or undefined when the text is not JSON. */
  message?(raw: string, value: unknown): void;
  link?(event: LinkEvent): void;
}

/** Delays between reconnect attempts: doubling from the first up to the maximum. */
export interface ReconnectPolicy {
  firstDelayMs: number;
  maxDelayMs: number;
}

export class BusConnection {
  private socket: WebSocket | undefined;
  private readonly listeners = new Set<BusListener>();
  private open_ = false;
  private url: string | undefined;
  private closed = false;
  private retryTimer: ReturnType<typeof setTimeout> | undefined;
  private nextDelayMs = 0;

  constructor(
    private readonly makeSocket: (url: string) => WebSocket = (url) => new WebSocket(url),
    private readonly reconnect?: ReconnectPolicy,
  ) {}

  get isOpen(): boolean {
    return this.open_;
  }

  /**
   * Opens the link once. Without a reconnect policy a closed link stays closed;
   * with one, a lost link is opened again after a growing delay.
   */
  connect(url: string): void {
    if (this.url !== undefined) return;
    this.url = url;
    this.nextDelayMs = this.reconnect?.firstDelayMs ?? 0;
    this.openSocket();
  }

  private openSocket(): void {
    if (this.url === undefined || this.closed) return;
    let socket: WebSocket;
    try {
      socket = this.makeSocket(this.url);
    } catch (e) {
      console.debug('bus: cannot open', e);
      this.scheduleRetry();
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      this.open_ = true;
      if (this.reconnect) this.nextDelayMs = this.reconnect.firstDelayMs;
      this.emitLink('open');
    };
    socket.onclose = () => {
      const wasOpen = this.open_;
      this.open_ = false;
      if (this.socket === socket) this.socket = undefined;
      // A failed attempt reports its close too; the page already shows the link as down.
      if (wasOpen || !this.reconnect) this.emitLink('close');
      this.scheduleRetry();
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

  /** Closes the link for good: no reconnect after this. */
  close(): void {
    this.closed = true;
    if (this.retryTimer !== undefined) clearTimeout(this.retryTimer);
    this.retryTimer = undefined;
    this.socket?.close();
  }

  private scheduleRetry(): void {
    if (!this.reconnect || this.closed || this.retryTimer !== undefined) return;
    const delay = this.nextDelayMs;
    this.nextDelayMs = Math.min(delay * 2, this.reconnect.maxDelayMs);
    this.retryTimer = setTimeout(() => {
      this.retryTimer = undefined;
      this.openSocket();
    }, delay);
  }

  private emitLink(event: LinkEvent): void {
    for (const l of this.listeners) l.link?.(event);
  }
}
