// The command bridge: every call to the back end and to the host's own
// services goes through the window's one reply-capable message handler.
// The host answers each message exactly once with {ok, value}; a failure's
// value is what the promise rejects with: a command's {code, message} object,
// or the host's or dispatcher's own text.

export type CommandArgs = Record<string, unknown>;

interface HostAnswer {
  ok: boolean;
  value: unknown;
}

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { tavrel?: MessageHandler } };
  }
}

export const OUTSIDE_WINDOW_TEXT = 'TavrelOrrin のウィンドウの外ではこの操作を実行できません。';

function handler(): MessageHandler | undefined {
  return typeof window === 'undefined' ? undefined : window.webkit?.messageHandlers?.tavrel;
}

function isHostAnswer(value: unknown): value is HostAnswer {
  return typeof value === 'object' && value !== null && typeof (value as HostAnswer).ok === 'boolean';
}

async function send<T>(message: { command: string; args: CommandArgs } | { host: string; args: CommandArgs }): Promise<T> {
  const channel = handler();
  if (!channel) throw new Error(OUTSIDE_WINDOW_TEXT);
  const answer = await channel.postMessage(message);
  if (!isHostAnswer(answer)) throw new Error('ホストの応答を読み取れませんでした。');
  if (answer.ok) return answer.value as T;
  throw answer.value;
}

// Runs one command of the back end's table with its top-level arguments.
export function invokeCommand<T>(command: string, args: CommandArgs = {}): Promise<T> {
  return send<T>({ command, args });
}

// Runs one operation of the host's services ("dialog:open", "process:restart", ...);
// operations outside the access rules are refused with the host's text.
export function invokeHost<T>(operation: string, args: CommandArgs = {}): Promise<T> {
  return send<T>({ host: operation, args });
}
