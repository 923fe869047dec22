<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Certificate</name>
    <message>
        <source>代码 %1</source>
        <translation>code %1</translation>
    </message>
    <message>
        <source>无</source>
        <translation>none</translation>
    </message>
    <message>
        <source>奇</source>
        <translation>odd</translation>
    </message>
    <message>
        <source>偶</source>
        <translation>even</translation>
    </message>
    <message>
        <source>通过</source>
        <translation>pass</translation>
    </message>
    <message>
        <source>未通过</source>
        <translation>fail</translation>
    </message>
    <message>
        <source>TQ417 调试证书</source>
        <translation>TQ417 commissioning certificate</translation>
    </message>
    <message>
        <source>模块</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>随机ID</source>
        <translation>Random ID</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>调试</source>
        <translation>Commissioning</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>工位</source>
        <translation>Bench</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>工具版本</source>
        <translation>Tool version</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>运行</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>B 值, 调试前</source>
        <translation>B values, before</translation>
    </message>
    <message>
        <source>B 值, 调试后</source>
        <translation>B values, after</translation>
    </message>
    <message>
        <source>偏移 (°C), 调试前</source>
        <translation>Offsets (°C), before</translation>
    </message>
    <message>
        <source>偏移 (°C), 调试后</source>
        <translation>Offsets (°C), after</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>调试前</source>
        <translation>Before</translation>
    </message>
    <message>
        <source>调试后</source>
        <translation>After</translation>
    </message>
    <message>
        <source>精度检查</source>
        <translation>Accuracy check</translation>
    </message>
    <message>
        <source>未做精度检查。</source>
        <translation>No accuracy check was made.</translation>
    </message>
    <message>
        <source>参考 %1 °C, 允差 ± %2 °C, 每通道 %3 次读数的平均值</source>
        <translation>Reference %1 °C, tolerance ± %2 °C, mean of %3 readings per channel</translation>
    </message>
    <message>
        <source>平均值 (°C)</source>
        <translation>Mean (°C)</translation>
    </message>
    <message>
        <source>读数</source>
        <translation>Readings</translation>
    </message>
    <message>
        <source>无法写入 %1: %2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
</context>
<context>
    <name>CoreText</name>
    <message>
        <source>串口未打开!</source>
        <translation>The port is not open!</translation>
    </message>
    <message>
        <source>发送: <byte value="xd"/>
%1</source>
        <translation>Sent: <byte value="xd"/>
%1</translation>
    </message>
    <message>
        <source>接收: <byte value="xd"/>
%1</source>
        <translation>Received: <byte value="xd"/>
%1</translation>
    </message>
    <message>
        <source>无应答: 站号 %1, 功能码 %2</source>
        <translation>No reply: station %1, function %2</translation>
    </message>
    <message>
        <source>等待上一个请求的应答…本请求随后发送</source>
        <translation>Waiting for the reply to the previous request… this request goes out after it</translation>
    </message>
    <message>
        <source>未发送: 已有 %1 个请求在等待发送</source>
        <translation>Not sent: %1 requests are already waiting to go out</translation>
    </message>
    <message>
        <source>未显示: 来自站号 %1 的帧, 不是本请求的应答</source>
        <translation>Not shown: a frame from station %1, not the reply to this request</translation>
    </message>
    <message>
        <source>未显示: 较早请求的应答</source>
        <translation>Not shown: the reply to an earlier request</translation>
    </message>
    <message>
        <source>未显示: 功能码、字节数或长度与本请求不符</source>
        <translation>Not shown: its function, byte count or length does not fit this request</translation>
    </message>
    <message>
        <source>异常应答: %1 %2</source>
        <translation>Exception %1: %2</translation>
    </message>
    <message>
        <source>开始检测: COM-%1, 波特率 = %2</source>
        <translation>Trying: COM-%1, baud rate = %2</translation>
    </message>
    <message>
        <source>完成检测: COM-%1, 波特率 = %2, 通讯正常</source>
        <translation>Tried: COM-%1, baud rate = %2, answered</translation>
    </message>
    <message>
        <source>完成检测: COM-%1, 波特率 = %2, 通讯超时</source>
        <translation>Tried: COM-%1, baud rate = %2, timed out</translation>
    </message>
    <message>
        <source>收到: <byte value="xd"/>
    %1</source>
        <translation>Got: <byte value="xd"/>
    %1</translation>
    </message>
    <message>
        <source>检测完成!</source>
        <translation>Detection finished!</translation>
    </message>
    <message>
        <source>请先输入正确的数据值<byte value="xd"/>
</source>
        <translation>Enter a valid value first<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>请先选择<byte value="xd"/>
</source>
        <translation>Make a selection first<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>复位成功</source>
        <translation>Reset done</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>NetworkPorts</name>
    <message>
        <source>添加网络端口</source>
        <translation>Add network port</translation>
    </message>
    <message>
        <source>Modbus TCP 网关: tcp://主机[:端口] (默认 502)
串口服务器: rtu+tcp://主机:端口</source>
        <translation>Modbus TCP gateway: tcp://HOST[:PORT] (502 by default)
Serial device server: rtu+tcp://HOST:PORT</translation>
    </message>
    <message>
        <source>添加网络端口…</source>
        <translation>Add network port…</translation>
    </message>
    <message>
        <source>网络端口</source>
        <translation>Network port</translation>
    </message>
    <message>
        <source>没有这个端口: </source>
        <translation>No such port: </translation>
    </message>
    <message>
        <source>主窗口正在使用此端口</source>
        <translation>The main window holds this port open</translation>
    </message>
</context>
<context>
    <name>frmMain</name>
    <message>
        <source>端口已断开 (设备已拔出或已不存在), 已关闭端口。</source>
        <translation>The port went away (the device was unplugged or is gone); the port is closed.</translation>
    </message>
    <message>
        <source>(较早的 %1 行已删除; 监视框最多保留 %2 行)</source>
        <translation>(%1 older lines dropped; the monitor keeps at most %2 lines)</translation>
    </message>
    <message>
        <source>TQ417 热敏电阻变送器 调试软件</source>
        <translation>TQ417 Thermistor Transmitter Commissioning</translation>
    </message>
    <message>
        <source>TQ417 调试软件</source>
        <translation>TQ417 Commissioning</translation>
    </message>
    <message>
        <source>通迅口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>不支持43000</source>
        <translation>43000 is not supported</translation>
    </message>
    <message>
        <source>不支持1.5位</source>
        <translation>1.5 stop bits are not supported</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>请先关闭串口</source>
        <translation>Close the port first</translation>
    </message>
    <message>
        <source>自动查找</source>
        <translation>Auto find</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>需要配置的设备的站地址</source>
        <translation>Station address of the module to configure</translation>
    </message>
    <message>
        <source>在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1</source>
        <translation>Sent within 2 s of the module powering up, resets baud rate, parity, stop bits and station address to 9600, 8 N 1, station 1</translation>
    </message>
    <message>
        <source>复位通信参数</source>
        <translation>Reset comm</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>实时温度(℃)</source>
        <translation>Temp. (℃)</translation>
    </message>
    <message>
        <source>0.01度</source>
        <translation>0.01°</translation>
    </message>
    <message>
        <source>读取CH1</source>
        <translation>Get CH1</translation>
    </message>
    <message>
        <source>读取CH2</source>
        <translation>Get CH2</translation>
    </message>
    <message>
        <source>读取CH3</source>
        <translation>Get CH3</translation>
    </message>
    <message>
        <source>读取CH4</source>
        <translation>Get CH4</translation>
    </message>
    <message>
        <source>读取所有</source>
        <translation>Read all</translation>
    </message>
    <message>
        <source>(-12.8-12.7)</source>
        <translation>(-12.8-12.7)</translation>
    </message>
    <message>
        <source>偏移值设置</source>
        <translation>Offsets</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>设置范围为(-10.00~+10.00)</source>
        <translation>Range -10.00 to +10.00</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>设置所有</source>
        <translation>Set all</translation>
    </message>
    <message>
        <source>传感器B值设置</source>
        <translation>Sensor B values</translation>
    </message>
    <message>
        <source>设置范围为0~65535</source>
        <translation>Range 0 to 65535</translation>
    </message>
    <message>
        <source>NTC阻值(Ω)</source>
        <translation>NTC (Ω)</translation>
    </message>
    <message>
        <source>65K以上</source>
        <translation>Above 65 kΩ</translation>
    </message>
    <message>
        <source>高阻值</source>
        <translation>High R</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>不支持</source>
        <translation>n/a</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>可设置为物理量或AD值显示</source>
        <translation>Can be set to show the physical value or the AD value</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>PC端不支持1.5，可使用2.0停止位测试</source>
        <translation>The PC side cannot do 1.5; test with 2.0 stop bits</translation>
    </message>
    <message>
        <source>站地址设置</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>模块温度</source>
        <translation>Module temperature</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>硬件随机编号</source>
        <translation>Hardware random ID</translation>
    </message>
    <message>
        <source>本软件不支持43000波特率
传感器B值可随便设置,正负温测量，
温度精确到一位小数点
</source>
        <translation>This program does not support 43000 baud
Any sensor B value can be set; measures above and below zero,
temperatures to one decimal place
</translation>
    </message>
    <message>
        <source>CLR</source>
        <translation>CLR</translation>
    </message>
    <message>
        <source>TQ417 热敏电阻变送器 调试软件 </source>
        <translation>TQ417 Thermistor Transmitter Commissioning </translation>
    </message>
    <message>
        <source>工具</source>
        <translation>&amp;Tools</translation>
    </message>
    <message>
        <source>总线扫描…</source>
        <translation>Bus scan…</translation>
    </message>
    <message>
        <source>批量调试…</source>
        <translation>Batch commissioning…</translation>
    </message>
    <message>
        <source>实时曲线…</source>
        <translation>Live trend…</translation>
    </message>
    <message>
        <source>保存监视记录…</source>
        <translation>Save monitor log…</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>关于…</source>
        <translation>About…</translation>
    </message>
    <message>
        <source>找不到英文翻译文件。</source>
        <translation>The English translation file is missing.</translation>
    </message>
    <message>
        <source>保存监视记录</source>
        <translation>Save monitor log</translation>
    </message>
    <message>
        <source>文本文件 (*.txt);;所有文件 (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>无法保存监视记录到 %1: %2</source>
        <translation>Could not save the monitor log to %1: %2</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>未发现串口!</source>
        <translation>No serial port found!</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>设置</source>
        <comment>menu</comment>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>序列号 %1</source>
        <translation>S/N %1</translation>
    </message>
    <message>
        <source>本程序的另一个窗口正在使用</source>
        <translation>in use by another window of this program</translation>
    </message>
    <message>
        <source>TQ417 调试软件 %1
构建: %2
Qt %3 (运行时 %4)</source>
        <translation>TQ417 Commissioning %1
Build: %2
Qt %3 (running %4)</translation>
    </message>
    <message>
        <source>版权所有 (c) %1。本程序按 MIT 许可证发布。</source>
        <translation>Copyright (c) %1. This program is released under the MIT licence.</translation>
    </message>
    <message>
        <source>使用的组件及其许可证:</source>
        <translation>Components and their licences:</translation>
    </message>
    <message>
        <source>GCC C++ 运行库 (libstdc++, libgcc): GPL-3.0, 附 GCC 运行库例外 3.1</source>
        <translation>GCC C++ runtime (libstdc++, libgcc): GPL-3.0 with the GCC Runtime Library Exception 3.1</translation>
    </message>
    <message>
        <source>mingw-w64 运行库: ZPL-2.1 及宽松许可证 (静态链接)</source>
        <translation>mingw-w64 runtime: ZPL-2.1 and permissive licences (linked statically)</translation>
    </message>
    <message>
        <source>winpthreads: MIT, BSD-3-Clause (静态链接)</source>
        <translation>winpthreads: MIT, BSD-3-Clause (linked statically)</translation>
    </message>
    <message>
        <source>许可证全文见程序文件夹中的 LICENSE.txt 和 licenses 文件夹。</source>
        <translation>The full licence texts are in LICENSE.txt and the licenses folder beside the program.</translation>
    </message>
    <message>
        <source>GNU C 库 (glibc): LGPL-2.1+</source>
        <translation>GNU C library (glibc): LGPL-2.1+</translation>
    </message>
    <message>
        <source>Noto Sans CJK 字体: SIL Open Font License 1.1</source>
        <translation>Noto Sans CJK fonts: SIL Open Font License 1.1</translation>
    </message>
    <message>
        <source>许可证全文见 /usr/share/doc/tq417/copyright (本程序) 和 /usr/share/common-licenses (LGPL, GPL)。</source>
        <translation>The full licence texts are in /usr/share/doc/tq417/copyright (this program) and /usr/share/common-licenses (LGPL, GPL).</translation>
    </message>
    <message>
        <source>调试记录…</source>
        <translation>Commissioning records…</translation>
    </message>
</context>
<context>
    <name>frmSplash</name>
    <message>
        <source>版权信息</source>
        <translation>Copyright</translation>
    </message>
</context>
<context>
    <name>tq::BatchWindow</name>
    <message>
        <source>B 值</source>
        <translation>B values</translation>
    </message>
    <message>
        <source>偏移 (°C)</source>
        <translation>Offsets (°C)</translation>
    </message>
    <message>
        <source>通讯</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>报告 CSV</source>
        <translation>Report CSV</translation>
    </message>
    <message>
        <source>打开配置</source>
        <translation>Open profile</translation>
    </message>
    <message>
        <source>JSON 文件 (*.json);;所有文件 (*)</source>
        <translation>JSON files (*.json);;All files (*)</translation>
    </message>
    <message>
        <source>保存配置</source>
        <translation>Save profile</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv);;所有文件 (*)</source>
        <translation>CSV files (*.csv);;All files (*)</translation>
    </message>
    <message>
        <source>批量调试</source>
        <translation>Batch commissioning</translation>
    </message>
    <message>
        <source>配置 (空白: 不改)</source>
        <translation>Profile (blank: leave as it is)</translation>
    </message>
    <message>
        <source>新模块的通讯设置 (出厂: 9600 8N1 站号 1)</source>
        <translation>Where new modules answer (factory: 9600 8N1 station 1)</translation>
    </message>
    <message>
        <source>CH%1 的 B 值, 0 到 65535</source>
        <translation>B value of CH%1, 0 to 65535</translation>
    </message>
    <message>
        <source>CH%1 的偏移, -10.00 到 +10.00 °C</source>
        <translation>Offset of CH%1, -10.00 to +10.00 °C</translation>
    </message>
    <message>
        <source>波特率不改</source>
        <translation>Baud rate as it is</translation>
    </message>
    <message>
        <source>校验不改</source>
        <translation>Parity as it is</translation>
    </message>
    <message>
        <source>停止位不改</source>
        <translation>Stop bits as they are</translation>
    </message>
    <message>
        <source>站号不改</source>
        <translation>Station as it is</translation>
    </message>
    <message>
        <source>固定站号</source>
        <translation>Fixed station</translation>
    </message>
    <message>
        <source>起始站号, 每个模块加一</source>
        <translation>Start station, one up per module</translation>
    </message>
    <message>
        <source>打开配置…</source>
        <translation>Open profile…</translation>
    </message>
    <message>
        <source>保存配置…</source>
        <translation>Save profile…</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>下一个模块</source>
        <translation>Next module</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>救援</source>
        <translation>Rescue</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>随机ID</source>
        <translation>Random ID</translation>
    </message>
    <message>
        <source>偏移1</source>
        <translation>Offset1</translation>
    </message>
    <message>
        <source>偏移2</source>
        <translation>Offset2</translation>
    </message>
    <message>
        <source>偏移3</source>
        <translation>Offset3</translation>
    </message>
    <message>
        <source>偏移4</source>
        <translation>Offset4</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>%1: 四个通道都填, 或都不填 (&quot;%2&quot;)</source>
        <translation>%1: fill in all four channels or none (&quot;%2&quot;)</translation>
    </message>
    <message>
        <source>%1 CH%2 不是数: &quot;%3&quot; (&quot;%4&quot;)</source>
        <translation>%1 CH%2 is not a number: &quot;%3&quot; (&quot;%4&quot;)</translation>
    </message>
    <message>
        <source>%1 CH%2 须在 -10.00 到 +10.00 °C 之间: &quot;%3&quot; (&quot;%4&quot;)</source>
        <translation>%1 CH%2 must be within -10.00 to +10.00 °C: &quot;%3&quot; (&quot;%4&quot;)</translation>
    </message>
    <message>
        <source>偏移</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>站号不是数: &quot;%1&quot; (&quot;station&quot;)</source>
        <translation>The station is not a number: &quot;%1&quot; (&quot;station&quot;)</translation>
    </message>
    <message>
        <source>无法保存配置到 %1: %2</source>
        <translation>Could not save the profile to %1: %2</translation>
    </message>
    <message>
        <source>配置已保存到 %1</source>
        <translation>Profile saved to %1</translation>
    </message>
    <message>
        <source>无法打开 %1: %2</source>
        <translation>Cannot open %1: %2</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>%1 不是可用的配置: %2</source>
        <translation>%1 is not a usable profile: %2</translation>
    </message>
    <message>
        <source>已打开配置 %1</source>
        <translation>Opened profile %1</translation>
    </message>
    <message>
        <source>没有可用的端口。</source>
        <translation>There is no port to use.</translation>
    </message>
    <message>
        <source>新模块的站号须为 0 到 247 的整数: &quot;%1&quot;</source>
        <translation>The station of new modules must be a whole number from 0 to 247: &quot;%1&quot;</translation>
    </message>
    <message>
        <source>请填写报告 CSV 的路径。</source>
        <translation>Enter the path of the report CSV.</translation>
    </message>
    <message>
        <source>COM%1 已由主窗口打开; 请先在主窗口关闭它。</source>
        <translation>The main window holds COM%1 open; close it there first.</translation>
    </message>
    <message>
        <source>等待 %1 上的模块 (%2, 站号 %3) 应答…</source>
        <translation>Waiting for a module on %1 (%2, station %3) to answer…</translation>
    </message>
    <message>
        <source>无法打开端口: %1</source>
        <translation>Cannot open the port: %1</translation>
    </message>
    <message>
        <source>已取消。</source>
        <translation>Cancelled.</translation>
    </message>
    <message>
        <source>随机ID %1 的模块已在报告中; 未写入任何值。请接上下一个模块。</source>
        <translation>The module with random ID %1 is already in the report; nothing was written. Connect the next module.</translation>
    </message>
    <message>
        <source>报告行未能写入 %1: %2</source>
        <translation>The report row could not be written to %1: %2</translation>
    </message>
    <message>
        <source>随机ID %1: 通过</source>
        <translation>Random ID %1: pass</translation>
    </message>
    <message>
        <source>随机ID %1: 未通过: %2</source>
        <translation>Random ID %1: fail: %2</translation>
    </message>
    <message>
        <source>回读不符: %1</source>
        <translation>Read-back differs: %1</translation>
    </message>
    <message>
        <source>通过</source>
        <translation>pass</translation>
    </message>
    <message>
        <source>未通过: %1</source>
        <translation>fail: %1</translation>
    </message>
    <message>
        <source>救援成功: 模块在 9600 8N1 站号 1 应答。</source>
        <translation>Rescued: the module answers at 9600 8N1 station 1.</translation>
    </message>
    <message>
        <source>救援未成功: %1</source>
        <translation>Rescue failed: %1</translation>
    </message>
    <message>
        <source>模块重启后没有找到。点 &quot;救援&quot;, 然后给模块断电再上电: 救援反复发送通信复位, 模块在上电后 2 秒内接受, 回到 9600 8N1 站号 1。</source>
        <translation>The module was not found after its restart. Press &quot;Rescue&quot;, then power-cycle the module: the rescue sends the comm reset again and again, the module takes it within 2 s of power-up and comes back at 9600 8N1 station 1.</translation>
    </message>
    <message>
        <source>救援: 请现在给模块断电再上电; 正在发送通信复位…</source>
        <translation>Rescue: power-cycle the module now; sending the comm reset…</translation>
    </message>
    <message>
        <source>CH%1 无读数</source>
        <translation>CH%1 no reading</translation>
    </message>
    <message>
        <source>精度检查: %1</source>
        <translation>accuracy check: %1</translation>
    </message>
    <message>
        <source>精度检查</source>
        <translation>Accuracy check</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>参考 °C</source>
        <translation>Reference °C</translation>
    </message>
    <message>
        <source>允差 °C</source>
        <translation>Tolerance °C</translation>
    </message>
    <message>
        <source>读数次数</source>
        <translation>Readings</translation>
    </message>
    <message>
        <source>写入后读 0.01 °C 温度, 每个通道的平均值须在参考值的允差之内; 三项都空: 不检查</source>
        <translation>After the writes the 0.01 °C temperatures are read; each channel&apos;s mean must lie within the tolerance of the reference. All three blank: no check</translation>
    </message>
    <message>
        <source>模块标签上的序列号: 输入或用条码枪扫描 (回车开始下一个模块)</source>
        <translation>The serial number on the module&apos;s label: type it or scan it (Enter starts the next module)</translation>
    </message>
    <message>
        <source>记录里的操作员; 空白: 登录名</source>
        <translation>The operator the records name; blank: the login name</translation>
    </message>
    <message>
        <source>精度检查: 参考值, 允差和读数次数都填, 或都不填; &quot;%1&quot; 不是数 (&quot;check.%2&quot;)</source>
        <translation>Accuracy check: fill in reference, tolerance and readings, or none; &quot;%1&quot; is not a number (&quot;check.%2&quot;)</translation>
    </message>
    <message>
        <source>记录未能保存: %1</source>
        <translation>The record was not stored: %1</translation>
    </message>
    <message>
        <source>记录 %1 已存入 %2</source>
        <translation>Record %1 stored in %2</translation>
    </message>
    <message>
        <source>救援: 模块在 %1 应答, 但拒绝了通信复位, 它上电已太久。请再给模块断电再上电; 仍在发送通信复位…</source>
        <translation>Rescue: a module answers at %1 but refused the comm reset, powered up too long ago. Power-cycle the module again; still sending the comm reset…</translation>
    </message>
    <message>
        <source>模块未完成: %1</source>
        <translation>Module not finished: %1</translation>
    </message>
</context>
<context>
    <name>tq::LiveWindow</name>
    <message>
        <source>实时曲线</source>
        <translation>Live trend</translation>
    </message>
    <message>
        <source>串口与采样</source>
        <translation>Port and sampling</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>分辨率</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>间隔 (秒)</source>
        <translation>Interval (s)</translation>
    </message>
    <message>
        <source>0.2 到 60 秒</source>
        <translation>0.2 to 60 seconds</translation>
    </message>
    <message>
        <source>0 到 247 (0: 通用地址)</source>
        <translation>0 to 247 (0: the general address)</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>记录到 CSV 文件</source>
        <translation>Log to CSV file</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>偏移校准</source>
        <translation>Offset calibration</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>参考温度 (°C)</source>
        <translation>Reference (°C)</translation>
    </message>
    <message>
        <source>参考温度计的读数</source>
        <translation>What the reference thermometer reads</translation>
    </message>
    <message>
        <source>计算偏移</source>
        <translation>Compute offset</translation>
    </message>
    <message>
        <source>写入并核对</source>
        <translation>Write and verify</translation>
    </message>
    <message>
        <source>显示范围</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>最近 1 分钟</source>
        <translation>Last minute</translation>
    </message>
    <message>
        <source>最近 10 分钟</source>
        <translation>Last 10 minutes</translation>
    </message>
    <message>
        <source>最近 1 小时</source>
        <translation>Last hour</translation>
    </message>
    <message>
        <source>最近 24 小时</source>
        <translation>Last 24 hours</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>Whole run</translation>
    </message>
    <message>
        <source>当前</source>
        <translation>Now</translation>
    </message>
    <message>
        <source>最小</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>最大</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>平均</source>
        <translation>Mean</translation>
    </message>
    <message>
        <source>故障</source>
        <translation>Faults</translation>
    </message>
    <message>
        <source>温度 (°C)</source>
        <translation>Temperature (°C)</translation>
    </message>
    <message>
        <source>请选择串口。</source>
        <translation>Choose a port.</translation>
    </message>
    <message>
        <source>请选择波特率。</source>
        <translation>Choose a baud rate.</translation>
    </message>
    <message>
        <source>站号必须是 %1 到 %2 的整数。</source>
        <translation>The station must be a whole number from %1 to %2.</translation>
    </message>
    <message>
        <source>间隔必须是 0.2 到 60 秒之间的数。</source>
        <translation>The interval must be a number from 0.2 to 60 seconds.</translation>
    </message>
    <message>
        <source>请选择 CSV 文件，或取消记录。</source>
        <translation>Choose a CSV file, or turn logging off.</translation>
    </message>
    <message>
        <source>COM%1 已在主窗口中打开。请先在主窗口关闭该串口，再开始采样。</source>
        <translation>COM%1 is open in the main window. Close it there first, then start.</translation>
    </message>
    <message>
        <source>无法打开 %1: %2</source>
        <translation>Cannot open %1: %2</translation>
    </message>
    <message>
        <source>正在采样 %1, %2, 站号 %3</source>
        <translation>Sampling %1, %2, station %3</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>继续采样</source>
        <translation>Sampling again</translation>
    </message>
    <message>
        <source>已停止，串口已关闭</source>
        <translation>Stopped; the port is closed</translation>
    </message>
    <message>
        <source>串口已断开，采样停止。</source>
        <translation>The port went away; sampling stopped.</translation>
    </message>
    <message>
        <source>CSV 记录文件</source>
        <translation>CSV log file</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv);;所有文件 (*)</source>
        <translation>CSV files (*.csv);;All files (*)</translation>
    </message>
    <message>
        <source>无法打开 CSV 文件 %1: 这是一个文件夹</source>
        <translation>Cannot open the CSV file %1: it is a folder</translation>
    </message>
    <message>
        <source>无法打开 CSV 文件 %1: %2</source>
        <translation>Cannot open the CSV file %1: %2</translation>
    </message>
    <message>
        <source>CSV 文件写入失败，记录已停止: %1</source>
        <translation>Writing the CSV file failed; logging stopped: %1</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>应答不完整</source>
        <translation>Incomplete reply</translation>
    </message>
    <message>
        <source>CRC 校验错误</source>
        <translation>CRC error</translation>
    </message>
    <message>
        <source>应答不符 (站号或功能码不对)</source>
        <translation>Wrong reply (station or function)</translation>
    </message>
    <message>
        <source>回显与请求不符</source>
        <translation>The echo did not match the request</translation>
    </message>
    <message>
        <source>串口已断开</source>
        <translation>The port went away</translation>
    </message>
    <message>
        <source>网络连接已断开</source>
        <translation>Network connection closed</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>请求 %1 次, 失败 %2 次</source>
        <translation>Requests %1, failed %2</translation>
    </message>
    <message>
        <source> (最近一次: %1)</source>
        <translation> (last: %1)</translation>
    </message>
    <message>
        <source>请先开始采样: 计算偏移需要模块的读数。</source>
        <translation>Start sampling first: the offset needs the module&apos;s reading.</translation>
    </message>
    <message>
        <source>参考温度必须是 -100 到 300 之间的数 (°C)。</source>
        <translation>The reference must be a number from -100 to 300 (°C).</translation>
    </message>
    <message>
        <source>正在读取 CH%1 的读数和偏移…</source>
        <translation>Reading CH%1 and its offset…</translation>
    </message>
    <message>
        <source>读取失败: %1</source>
        <translation>Reading failed: %1</translation>
    </message>
    <message>
        <source>CH%1 显示故障，无法计算偏移。</source>
        <translation>CH%1 shows a fault; no offset can be computed.</translation>
    </message>
    <message>
        <source>所需偏移 %1 °C 超出模块的范围 (-327.68 到 327.67)。</source>
        <translation>The offset needed, %1 °C, is outside the module&apos;s range (-327.68 to 327.67).</translation>
    </message>
    <message>
        <source>CH%1 读数 %2 °C，当前偏移 %3 °C。
写入偏移 %4 °C 后读数应为 %5 °C。</source>
        <translation>CH%1 reads %2 °C with offset %3 °C.
With offset %4 °C it should read %5 °C.</translation>
    </message>
    <message>
        <source>偏移已算出，按“写入并核对”写入模块。</source>
        <translation>Offset computed; press “Write and verify” to write it.</translation>
    </message>
    <message>
        <source>请先计算偏移。</source>
        <translation>Compute the offset first.</translation>
    </message>
    <message>
        <source>写入偏移失败: %1</source>
        <translation>Writing the offset failed: %1</translation>
    </message>
    <message>
        <source>读回不符: CH%1 写入 %2 °C，模块读回 %3 °C。</source>
        <translation>Read-back mismatch: CH%1 written %2 °C, the module holds %3 °C.</translation>
    </message>
    <message>
        <source>CH%1 偏移已写入并读回核对: %2 °C。</source>
        <translation>CH%1 offset written and verified: %2 °C.</translation>
    </message>
    <message>
        <source>偏移已写入。</source>
        <translation>Offset written.</translation>
    </message>
    <message>
        <source>偏移已发送，但读回失败: %1。按“计算偏移”可再读回核对。</source>
        <translation>The offset was sent, but reading it back failed: %1. Press “Compute offset” to read it again.</translation>
    </message>
    <message>
        <source>复位视图</source>
        <translation>Reset view</translation>
    </message>
    <message>
        <source>在曲线上滚动滚轮缩放时间，拖动平移；双击曲线或按此按钮回到所选范围。</source>
        <translation>Turn the wheel over the plot to zoom in time, drag to pan; double-click the plot or press this button to return to the chosen range.</translation>
    </message>
    <message>
        <source>线路始终不空闲 (干扰、另一主站或速率不对)</source>
        <translation>The line is never quiet (noise, another master, or a wrong rate)</translation>
    </message>
</context>
<context>
    <name>tq::RecordsWindow</name>
    <message>
        <source>记录库</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>工位</source>
        <translation>Bench</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>随机ID</source>
        <translation>Random ID</translation>
    </message>
    <message>
        <source>SQLite 文件 (*.sqlite);;所有文件 (*)</source>
        <translation>SQLite files (*.sqlite);;All files (*)</translation>
    </message>
    <message>
        <source>导出记录</source>
        <translation>Export records</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv);;JSON 文件 (*.json)</source>
        <translation>CSV files (*.csv);;JSON files (*.json)</translation>
    </message>
    <message>
        <source>证书 PDF</source>
        <translation>Certificate PDF</translation>
    </message>
    <message>
        <source>PDF 文件 (*.pdf)</source>
        <translation>PDF files (*.pdf)</translation>
    </message>
    <message>
        <source>调试记录</source>
        <translation>Commissioning records</translation>
    </message>
    <message>
        <source>浏览…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>SQLite 文件, 或多个工位共用的 postgresql:// 地址; 空白: 本工位自己的文件</source>
        <translation>An SQLite file, or a postgresql:// URL several benches share; blank: this bench&apos;s own file</translation>
    </message>
    <message>
        <source>记录里的工位名; 空白: 计算机名</source>
        <translation>The bench name the records give; blank: the host name</translation>
    </message>
    <message>
        <source>自</source>
        <translation>Since</translation>
    </message>
    <message>
        <source>此日期 (UTC) 以来的记录</source>
        <translation>Records since this date (UTC)</translation>
    </message>
    <message>
        <source>全部结果</source>
        <translation>Any result</translation>
    </message>
    <message>
        <source>通过</source>
        <translation>pass</translation>
    </message>
    <message>
        <source>未通过</source>
        <translation>fail</translation>
    </message>
    <message>
        <source>查询</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>此模块的历史</source>
        <translation>This module&apos;s history</translation>
    </message>
    <message>
        <source>导出…</source>
        <translation>Export…</translation>
    </message>
    <message>
        <source>证书 PDF…</source>
        <translation>Certificate PDF…</translation>
    </message>
    <message>
        <source>时间 (UTC)</source>
        <translation>Time (UTC)</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>运行</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>随机ID 须为 0 到 65535 的整数: &quot;%1&quot;</source>
        <translation>The random ID must be a whole number from 0 to 65535: &quot;%1&quot;</translation>
    </message>
    <message>
        <source>正在查询…</source>
        <translation>Searching…</translation>
    </message>
    <message>
        <source>无法读取记录: %1</source>
        <translation>Cannot read the records: %1</translation>
    </message>
    <message>
        <source>未通过: %1</source>
        <translation>fail: %1</translation>
    </message>
    <message>
        <source>%1 条记录, 在 %2</source>
        <translation>%1 records in %2</translation>
    </message>
    <message>
        <source>无法导出到 %1: %2</source>
        <translation>Cannot export to %1: %2</translation>
    </message>
    <message>
        <source>%1 条记录已导出到 %2</source>
        <translation>%1 records exported to %2</translation>
    </message>
    <message>
        <source>证书已写入 %1</source>
        <translation>Certificate written to %1</translation>
    </message>
    <message>
        <source>统计</source>
        <translation>Tally</translation>
    </message>
    <message>
        <source>所列记录的通过、未通过和不完整次数</source>
        <translation>Passed, failed and incomplete runs among the records listed</translation>
    </message>
    <message>
        <source>按日期</source>
        <translation>By day</translation>
    </message>
    <message>
        <source>按工位</source>
        <translation>By bench</translation>
    </message>
    <message>
        <source>按操作员</source>
        <translation>By operator</translation>
    </message>
    <message>
        <source>日期 (UTC)</source>
        <translation>Day (UTC)</translation>
    </message>
    <message>
        <source>不完整</source>
        <translation>Incomplete</translation>
    </message>
    <message>
        <source>合计</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>无法读取: %1</source>
        <translation>Unreadable: %1</translation>
    </message>
</context>
<context>
    <name>tq::ScanWindow</name>
    <message>
        <source>总线扫描</source>
        <translation>Bus scan</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>站号范围</source>
        <translation>Stations</translation>
    </message>
    <message>
        <source>开始扫描</source>
        <translation>Start scan</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>站号</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>随机ID</source>
        <translation>Random ID</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>使用</source>
        <translation>Use</translation>
    </message>
    <message>
        <source>没有可扫描的端口。</source>
        <translation>There is no port to scan.</translation>
    </message>
    <message>
        <source>主窗口正在使用此端口, 未扫描</source>
        <translation>The main window holds this port open; not scanned</translation>
    </message>
    <message>
        <source>正在取消…</source>
        <translation>Cancelling…</translation>
    </message>
    <message>
        <source>%1  %2  站号 %3</source>
        <translation>%1  %2  station %3</translation>
    </message>
    <message>
        <source>已取消; 找到 %1 个模块</source>
        <translation>Cancelled; %1 modules found</translation>
    </message>
    <message>
        <source>完成; 找到 %1 个模块</source>
        <translation>Done; %1 modules found</translation>
    </message>
    <message>
        <source>同一总线上有多个模块使用此站号</source>
        <translation>More than one module on this bus has this station</translation>
    </message>
    <message>
        <source>网络端口: 主窗口只用串口</source>
        <translation>Network port: the main window uses serial ports only</translation>
    </message>
    <message>
        <source>主窗口无法打开 COM%1 (%2)。</source>
        <translation>The main window could not open COM%1 (%2).</translation>
    </message>
    <message>
        <source>要扫描的端口; 灰色的端口正由本程序的另一个窗口使用</source>
        <translation>The ports to scan; a greyed port is in use by another window of this program</translation>
    </message>
    <message>
        <source>要尝试的波特率</source>
        <translation>The baud rates to try</translation>
    </message>
    <message>
        <source>要尝试的校验</source>
        <translation>The parities to try</translation>
    </message>
    <message>
        <source>要尝试的停止位</source>
        <translation>The stop bits to try</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>至</source>
        <translation>to</translation>
    </message>
    <message>
        <source>站号 0 回答混乱时 (同一总线上多个模块) 逐个尝试的站号</source>
        <translation>Stations tried one by one where station 0 gives a garbled answer (several modules on one bus)</translation>
    </message>
    <message>
        <source>请选择要尝试的波特率。</source>
        <translation>Choose the baud rates to try.</translation>
    </message>
    <message>
        <source>请选择要尝试的校验。</source>
        <translation>Choose the parities to try.</translation>
    </message>
    <message>
        <source>请选择要尝试的停止位。</source>
        <translation>Choose the stop bits to try.</translation>
    </message>
    <message>
        <source>扫描中断: %1</source>
        <translation>Scan stopped: %1</translation>
    </message>
</context>
<context>
    <name>tq::TrendPlot</name>
    <message>
        <source>尚无数据</source>
        <translation>No data yet</translation>
    </message>
</context>
<context>
    <name>tq::frmSplash</name>
    <message>
        <source>TQ417 温度变送模块调试软件 Halvorne</source>
        <translation>TQ417 Temperature Transmitter Commissioning Halvorne</translation>
    </message>
</context>
</TS>
