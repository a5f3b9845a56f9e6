// Device set-up: FDS command frames that choose the USB protocol and time ticks,
// set the device clock, write the input maps and ask for read-backs.

export type Bytes = number[];

/** Sends one frame; resolves when the back end has written it. */
export type FrameWriter = (frame: Bytes) => Promise<unknown>;

const DLE = 0x10;
const STX = 0x02;
const ETX = 0x03;

/** The page-wide sequence counter of set-up frames: the first frame carries 1, after 255 comes 0. */
export class SetupSequence {
  private value = 0;
  next(): number {
    this.value = (this.value + 1) % 256;
    return this.value;
  }
}

/** [lrc2, lrc1]: lrc1 sums the bytes, lrc2 sums the running values of lrc1, both modulo 256. */
export function checkBytes(covered: readonly number[]): [number, number] {
  let lrc1 = 0;
  let lrc2 = 0;
  for (const b of covered) {
    lrc1 = (lrc1 + b) & 0xff;
    lrc2 = (lrc2 + lrc1) & 0xff;
  }
  return [lrc2, lrc1];
}

/** A set-up frame: payload not stuffed, check over sequence, flag and payload. */
export function setupFrame(seq: SetupSequence, payload: readonly number[]): Bytes {
  const covered = [seq.next(), 0x00, ...payload];
  return [DLE, STX, ...covered, DLE, ETX, ...checkBytes(covered)];
}

/** A read-back frame: flag 0x02, payload stuffed, check over the stuffed payload alone. */
export function readBackFrame(payload: readonly number[], seq: number): Bytes {
  const stuffed = payload.flatMap((b) => (b === DLE ? [DLE, DLE] : [b]));
  return [DLE, STX, seq & 0xff, 0x02, ...stuffed, DLE, ETX, ...checkBytes(stuffed)];
}

export const usbProtocol = { fdsBinary: 1, thcom08: 2, alge: 3 } as const;
const defaultMap = [3, 4, 5, 6, 7, 8, 0, 0];

function mapBytes(list: readonly number[] = defaultMap): number[] {
  const bytes = list.slice(0, 8).map((n) => n & 0xff);
  while (bytes.length < 8) bytes.push(0);
  return bytes;
}

export const payloads = {
  usbSettings: (p: number) => [0x02, 0x3c, 0x00, p],
  usbTick: (t: number) => [0x02, 0x3d, t],
  wiredMap: (list?: readonly number[]) => [0x02, 0x29, ...mapBytes(list)],
  radioMap: (list?: readonly number[]) => [0x02, 0x2b, ...mapBytes(list)],
  readWiredMap: () => [0x03, 0x29],
  readRadioMap: () => [0x03, 0x2b],
  readParam16: (n: number) => [0x03, 0x10, Math.min(5, Math.max(0, Math.trunc(n) || 0))],
  timeSync(now: Date): number[] {
    const s = now.getHours() * 3600 + now.getMinutes() * 60 + now.getSeconds();
    // Whole calendar days of the local date; counting elapsed milliseconds instead
    // would lose a day in the first hour after midnight under daylight-saving time.
    const day =
      Math.floor((Date.UTC(now.getFullYear(), now.getMonth(), now.getDate()) - Date.UTC(2001, 0, 1)) / 86_400_000) &
      0xffff;
    return [
      0x0a,
      0x00,
      s & 0xff,
      (s >> 8) & 0xff,
      (s >> 16) & 0xff,
      (s >>> 24) & 0xff,
      0x00,
      0x00,
      day & 0xff,
      day >> 8,
      0x00,
      0x00,
      0x02,
    ];
  },
};

export type TickOut = 'off' | '0.1s' | '1s' | '1min';

export function tickIndex(tick: TickOut | string): number {
  return ({ off: 0, '0.1s': 1, '1s': 2, '1min': 3 } as Record<string, number>)[tick] ?? 2;
}

export interface SetupContext {
  seq: SetupSequence;
  write: FrameWriter;
  now?: () => Date;
}

async function sendTimeSync(ctx: SetupContext): Promise<void> {
  // Built at the moment it is sent, so the clock values are current.
  await ctx.write(setupFrame(ctx.seq, payloads.timeSync((ctx.now ?? (() => new Date()))())));
}

async function textProtocolSetup(ctx: SetupContext, protocol: number): Promise<void> {
  await ctx.write(setupFrame(ctx.seq, payloads.usbSettings(protocol)));
  await ctx.write(setupFrame(ctx.seq, payloads.usbTick(1)));
  await sendTimeSync(ctx);
}

export const algeSetup = (ctx: SetupContext) => textProtocolSetup(ctx, usbProtocol.alge);
export const thcom08Setup = (ctx: SetupContext) => textProtocolSetup(ctx, usbProtocol.thcom08);

export interface FdsOptions {
  tick: number;
  wired?: readonly number[];
  radio?: readonly number[];
  readBack?: boolean;
}

export async function fdsBinarySetup(ctx: SetupContext, o: FdsOptions): Promise<void> {
  await ctx.write(setupFrame(ctx.seq, payloads.usbSettings(usbProtocol.fdsBinary)));
  await ctx.write(setupFrame(ctx.seq, payloads.usbTick(o.tick)));
  await ctx.write(setupFrame(ctx.seq, payloads.wiredMap(o.wired)));
  await ctx.write(setupFrame(ctx.seq, payloads.radioMap(o.radio)));
  if (o.readBack) {
    await ctx.write(setupFrame(ctx.seq, payloads.readWiredMap()));
    await ctx.write(setupFrame(ctx.seq, payloads.readRadioMap()));
  }
  await sendTimeSync(ctx);
}

/** After a connect: wired inputs 1 and 2, radio 3 to 8, read-backs, then parameter 16 indexes 0 to 5. */
export async function fdsBinaryConnectSetup(ctx: SetupContext, tick: number): Promise<void> {
  await fdsBinarySetup(ctx, { tick, wired: [1, 2], radio: [3, 4, 5, 6, 7, 8], readBack: true });
  for (let n = 0; n <= 5; n++) await ctx.write(readBackFrame(payloads.readParam16(n), n));
}

/** Apply now: default maps, no read-back. */
export const fdsBinaryApplySetup = (ctx: SetupContext, tick: number) => fdsBinarySetup(ctx, { tick });

/** The one counter of the page's life. */
export const pageSequence = new SetupSequence();
