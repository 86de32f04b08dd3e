// The page's client context, as the application view provides it to every screen.
import { inject } from 'vue';
import { clientContextKey, type ClientContext } from './state/clientContext';

export function useClient(): ClientContext {
  const context = inject(clientContextKey);
  if (context === undefined) throw new Error('useClient() outside the application view');
  return context;
}
