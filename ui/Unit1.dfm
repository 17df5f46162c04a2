object Form1: TForm1
  Left = 393
  Top = 303
  BorderIcons = [biSystemMenu]
  Caption = 'Form1'
  ClientHeight = 285
  ClientWidth = 634
  Color = clBtnFace
  Font.Charset = SHIFTJIS_CHARSET
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = 'ＭＳ Ｐゴシック'
  Font.Style = []
  OldCreateOrder = False
  Position = poMainFormCenter
  Scaled = False
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 12
  object Image2: TImage
    Left = 98
    Top = 35
    Width = 74
    Height = 55
    AutoSize = True
  end
  object Image1: TImage
    Left = 9
    Top = 36
    Width = 74
    Height = 45
    AutoSize = True
  end
  object Button1: TButton
    Left = 8
    Top = 5
    Width = 75
    Height = 25
    Caption = 'Button1'
    TabOrder = 0
    OnClick = Button1Click
  end
  object CheckBox1: TCheckBox
    Left = 96
    Top = 10
    Width = 97
    Height = 17
    Caption = 'Box Blur'
    TabOrder = 1
    OnClick = CheckBox1Click
  end
  object SpinEdit1: TSpinEdit
    Left = 192
    Top = 8
    Width = 44
    Height = 21
    MaxValue = 0
    MinValue = 0
    TabOrder = 2
    Value = 0
    OnChange = SpinEdit1Change
  end
end
