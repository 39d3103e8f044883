// A short guide to the adopted-drug export and what it leaves out.
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '../../ui/card';
import { ScreenHeader } from '../screen-header';
import { HELP_CARDS } from './help-cards';

export function HelpScreen() {
  return (
    <div className="flex flex-col gap-8">
      <ScreenHeader
        badge="ヘルプ"
        title="TavrelOrrin の使い方"
        description="安全な採用薬CSV作成に必要な操作と、出力される情報の範囲を確認できます。"
      />
      <div className="grid gap-4 md:grid-cols-2">
        {HELP_CARDS.map((card) => (
          <Card key={card.title}>
            <CardHeader>
              <CardTitle>{card.title}</CardTitle>
              <CardDescription className="leading-6">{card.body}</CardDescription>
            </CardHeader>
          </Card>
        ))}
      </div>
      <Card>
        <CardHeader>
          <CardTitle>サポート連絡先</CardTitle>
        </CardHeader>
        <CardContent className="text-sm">準備中</CardContent>
      </Card>
    </div>
  );
}
