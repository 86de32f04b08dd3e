import { pluralForm } from './pluralForm';

/** "3 участника": a member count with its word. */
export function memberCountText(count: number): string {
  return `${count} ${pluralForm(count, 'участник', 'участника', 'участников')}`;
}
