// Types of operator.mjs for the TypeScript end-to-end suites.

/** A join token for the group URL `location`, signed with the stack's own token key. */
export function operatorToken(
  stackDir: string,
  location: string,
  options?: { username?: string; permissions?: string[] },
): string;

export type OperatorAction = 'kick' | 'op' | 'unop' | 'present' | 'unpresent' | 'shutup' | 'unshutup' | 'mute';

export class Operator {
  /** Joins the group `group` at `location` over `websocketUrl` as its operator. */
  static join(options: {
    stackDir: string;
    websocketUrl: string;
    group: string;
    location: string;
    username?: string;
    origin?: string;
  }): Promise<Operator>;

  /** This operator's own id in the group. */
  readonly id: string;

  /** Its connection: what the server sent it, and raw messages of the protocol. */
  readonly conn: {
    send(message: Record<string, unknown>): void;
    /** The first message (received already or still to come) that matches. */
    next(match: (message: Record<string, unknown>) => boolean, timeoutMs?: number): Promise<Record<string, unknown>>;
  };

  /** The id of the first member named `username` in the group. */
  memberId(username: string, timeoutMs?: number): Promise<string>;

  act(kind: OperatorAction, dest: string, value?: unknown): void;

  kick(dest: string, reason?: string): void;

  /** A user message of `kind` to one member; the server marks it privileged only for an operator. */
  tell(dest: string, kind: string, value: unknown): void;

  close(): Promise<number>;
}
