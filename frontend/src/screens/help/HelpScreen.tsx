import { EmptyScreen } from '../../shell/EmptyScreen';

export function HelpScreen() {
  return <EmptyScreen title="ヘルプ" />;
}
